import QtQuick
import Quillmere

// The post draft card in its chat row: the row's draft event and the chat give the
// card of that draft, kept by the chat across rebuilds of the row.
Item {
    id: host
    property QtObject chat: null
    property var draft: ({})

    implicitHeight: loader.implicitHeight

    PostDraftCardSlot {
        id: slot
        chat: host.chat
        draft: host.draft
    }

    // Qt 6.4's Loader makes no bound components, so the card reads the slot by its id.
    // qmllint disable unqualified
    Loader {
        id: loader
        width: host.width
        active: slot.card !== null
        sourceComponent: PostDraftCardView {
            width: loader.width
            controller: slot.card
        }
    }
    // qmllint enable unqualified
}

import QtQuick
import Quillmere

// The place of one card in the day's list. A day can hold a hundred posts, so the card
// itself is made only when its place comes within a screen of the part shown, and then
// kept; until then the place keeps about a card's height.
Item {
    id: slot
    objectName: "schedulerCardSlot"

    // "ScheduledPostCard.qml" or "ContentPlanCard.qml".
    property string source: ""
    property var card: ({})
    property var tones: ({})
    // The scrolling page and the column the slot lies in.
    property Flickable view: null
    property Item listColumn: null
    property real guessHeight: 180
    readonly property QtObject made: loader.item

    readonly property real place: listColumn ? listColumn.y + y : 0
    // Until the column has placed it (its y still 0) a slot is not near anything.
    readonly property bool near: view !== null && y > 0 && place < view.contentY + 2 * view.height && place + guessHeight > view.contentY - view.height
    property bool wanted: false
    // The first few of the day are made at once: they are what the day shows first.
    property int index: 0
    property int madeAtOnce: 4
    Component.onCompleted: if (index < madeAtOnce) wanted = true
    // A place passes near for a moment while the column is still being laid out, so
    // a later card is made only when its place is still near once that is done.
    Timer {
        interval: 0
        running: slot.near && !slot.wanted
        onTriggered: slot.wanted = slot.near
    }

    implicitHeight: loader.item ? loader.height : guessHeight
    height: implicitHeight

    Loader {
        id: loader
        width: slot.width
        active: slot.wanted
        onActiveChanged: if (active) setSource(slot.source, { card: slot.card, tones: slot.tones, width: slot.width })
        Component.onCompleted: if (active) setSource(slot.source, { card: slot.card, tones: slot.tones, width: slot.width })
        onLoaded: {
            item.width = Qt.binding(() => slot.width)
            item.tones = Qt.binding(() => slot.tones)
            item.card = Qt.binding(() => slot.card)
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// The short notice a media card shows over the chat: at the bottom of the window's
// window, centred, at most 480 wide; dark red for a failure, dark grey otherwise,
// with the action's text button when there is one. The source's own clock removes it.
Item {
    id: host
    property MediaSaveAction source: null
    // The card that shows the notice: the notice covers that card's window.
    property Item owner: null
    readonly property bool shown: source !== null && source.notice.length > 0

    // Over the whole window, above the chat, while it shows; until then it stays in its
    // card, so a long chat does not pile a hidden cover per card on the window.
    parent: shown && owner && owner.Window.window ? owner.Window.window.contentItem : owner
    anchors.fill: parent
    visible: shown
    z: 1000

    // Made the first time a notice shows.
    Loader { id: body; anchors.fill: parent }
    onShownChanged: if (shown && !body.item) body.setSource("ThreadNoticeBody.qml", { host: host })
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A link of an answer's text as a stop of the keys (AgentInlineText makes one per link):
// an item over the link's words (their first line) that Tab reaches, named by the words
// for a screen reader, ringed while it holds the keys. Enter opens the link the way a
// click on it does, through the text's linkActivated. It takes no pointer events: the
// text under it stays selectable and its links open by a click as before.
Item {
    id: stop

    // The text the link is in, the link's address and its words as shown.
    required property TextEdit owner
    required property string href
    required property string words
    // Where the link's words go on after its first line when it wraps, in the text's
    // document (rectangles; none for a link on one line).
    property var more: []

    function open() {
        stop.owner.linkActivated(stop.href);
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: stop.words
    Accessible.focusable: true
    Accessible.onPressAction: stop.open()
    Keys.onReturnPressed: stop.open()
    Keys.onEnterPressed: stop.open()

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -QmScale.w(2)
        radius: QmScale.r(3)
        color: "transparent"
        border.width: 2
        border.color: AppTheme.accentColor
        visible: stop.activeFocus
    }
    // A link that wraps is ringed on each of its lines, while it holds the keys.
    Repeater {
        model: stop.activeFocus ? stop.more : []
        delegate: Rectangle {
            id: line
            required property rect modelData
            x: line.modelData.x + stop.owner.leftPadding - stop.x - QmScale.w(2)
            y: line.modelData.y + stop.owner.topPadding - stop.y - QmScale.w(2)
            width: line.modelData.width + 2 * QmScale.w(2)
            height: line.modelData.height + 2 * QmScale.w(2)
            radius: QmScale.r(3)
            color: "transparent"
            border.width: 2
            border.color: AppTheme.accentColor
        }
    }
}

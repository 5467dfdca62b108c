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
}

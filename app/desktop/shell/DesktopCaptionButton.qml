import QtQuick
import Quillmere

// A caption button, 46 x 38: the hover wash, or red with a white glyph for close. A
// screen reader meets it as a button named by `label`; Tab reaches it (the window's
// own buttons come last in the window's order) and Space or Enter presses it, a ring
// inside its edge while the keys are on it.
QmHoverable {
    id: button
    property string icon: ""
    property real iconSize: 12
    property bool closeStyle: false
    property string label: ""

    accessibleName: label
    width: 46
    height: 38
    radius: 0
    ringInset: 3
    hoverColor: closeStyle ? "#E81123" : QmDt.hover
    QmFaIcon {
        objectName: "captionGlyph"
        anchors.centerIn: parent
        text: button.icon
        size: button.iconSize
        color: button.closeStyle && button.hovered ? "white" : QmDt.textSecondary
    }
}

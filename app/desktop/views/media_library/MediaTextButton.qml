import QtQuick
import Quillmere

// A text button: the label in the accent with no outline or fill, a wash on hover;
// faint while it has nothing to do.
QmHoverable {
    id: button
    property string label: ""
    property bool hasAction: true
    readonly property color contentColor: button.enabled ? QmDt.accent : QmDt.textTertiary

    enabled: hasAction
    accessibleName: label
    radius: 8
    height: 32
    width: text.implicitWidth + 24
    QmDtText {
        id: text
        objectName: "textButtonLabel"
        anchors.centerIn: parent
        // One line at the font's own height, so the glyphs sit on the middle (the
        // style's line spacing would add its leading below them).
        lineHeight: 1
        textStyle: "bodyStrong"
        color: button.contentColor
        text: button.label
    }
}

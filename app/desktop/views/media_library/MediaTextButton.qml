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
        textStyle: "bodyStrong"
        color: button.contentColor
        text: button.label
    }
}

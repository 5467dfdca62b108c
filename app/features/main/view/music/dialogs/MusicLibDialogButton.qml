import QtQuick
import QtQuick.Controls
import Quillmere

// A dialog's button: plain, or filled (a blue gradient, or red for a destructive one).
AbstractButton {
    id: button
    property string label: ""
    property bool filled: false
    property bool danger: false
    readonly property color fill: danger ? "#d32f2f" : "#1e88e5"
    height: 40
    background: Rectangle {
        radius: 12
        color: button.filled && button.danger ? button.fill : "transparent"
        border.width: button.filled ? 0 : 1
        border.color: QmDt.border
        // The blue runs corner to corner, from a light blue to a deeper one.
        QmDiagonalFill {
            objectName: "dialogButtonGradient"
            anchors.fill: parent
            visible: button.filled && !button.danger
            radius: parent.radius
            from: "#42a5f5"
            to: "#1565c0"
        }
    }
    contentItem: QmDtText {
        lineHeight: 1
        text: button.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.weight: Font.DemiBold
        color: button.filled ? "white" : QmDt.textPrimary
    }
}

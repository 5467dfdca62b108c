import QtQuick
import QtQuick.Controls
import Quillmere

// A dialog's button: plain, or filled (blue, or red for a destructive one).
AbstractButton {
    id: button
    property string label: ""
    property bool filled: false
    property bool danger: false
    readonly property color fill: danger ? "#d32f2f" : "#1e88e5"
    height: 40
    background: Rectangle {
        radius: 12
        color: button.filled ? button.fill : "transparent"
        border.width: button.filled ? 0 : 1
        border.color: QmDt.border
    }
    contentItem: QmDtText {
        text: button.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.weight: Font.DemiBold
        color: button.filled ? "white" : QmDt.textPrimary
    }
}

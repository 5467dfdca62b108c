pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A wheel of two-digit numbers (hours or minutes), the picked one in the middle; the
// keys and the mouse wheel turn it too (QmWheel), its `label` names it.
QmWheel {
    id: wheel

    property color ink: AppTheme.textPrimary

    // Shows index in the middle at once, without the wheel's spin.
    function turnTo(index) {
        currentIndex = index
        positionViewAtIndex(index, Tumbler.Center)
    }

    width: 64
    height: 120
    visibleItemCount: 3
    font.family: AppTheme.fontFamily
    font.pixelSize: 20
    delegate: Text {
        required property int index
        text: (index < 10 ? "0" : "") + index
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: wheel.font
        color: wheel.ink
        opacity: 1.0 - Math.abs(Tumbler.displacement) / (wheel.visibleItemCount / 2)
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width
        height: parent.height / parent.visibleItemCount
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: AppTheme.dividerColor
    }
}

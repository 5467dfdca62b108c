import QtQuick
import QtQuick.Controls
import Quillmere

// A square icon button of the now-playing surfaces: a glyph of the icon font, a hover
// wash, the accent while active, red on hover when it ends something.
Item {
    id: root
    property string icon: ""
    property real size: 30
    property real iconSize: 16
    property string tooltip: ""
    property bool active: false
    property bool danger: false
    signal tapped()

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: area.pressed ? QmDt.pressed : area.containsMouse ? QmDt.hover : "transparent"
        Behavior on color { ColorAnimation { duration: 110 } }
    }
    Text {
        anchors.centerIn: parent
        text: root.icon
        font.family: QmDt.iconFamily
        font.weight: Font.Black
        font.pixelSize: root.iconSize
        color: !root.enabled ? QmDt.textTertiary
             : root.danger && area.containsMouse ? QmDt.danger
             : root.active ? QmDt.accent
             : area.containsMouse ? QmDt.textPrimary : QmDt.textSecondary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped()
    }
    ToolTip.visible: root.tooltip !== "" && area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: root.tooltip
}

import QtQuick
import Quillmere

// A stadium button of the speech pill: its tint (or a faint white) as the fill, drawn
// faint while disabled; the label, an optional icon and a tooltip.
Rectangle {
    id: button

    property string label: ""
    property string tooltip: ""
    property string icon: ""
    property color tint: "transparent"
    readonly property bool tinted: button.tint.a > 0
    signal activated()

    implicitWidth: row.implicitWidth + 28
    implicitHeight: Math.max(label.implicitHeight, 15) + 20
    radius: height / 2
    color: Qt.alpha(button.tinted ? button.tint : "white", !button.enabled ? 0.3 : button.tinted ? 1.0 : 0.1)
    Behavior on color { ColorAnimation { duration: 200 } }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Text {
            id: label
            objectName: "cloudPillLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            color: "white"
            font.family: AppTheme.timeFontFamily
            // 12.5 px, in points at 96 dpi, since pixel sizes are whole.
            font.pointSize: 12.5 * 72 / 96
            font.weight: 600
        }
        Text {
            objectName: "cloudPillIcon"
            visible: button.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.icon
            color: "white"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.weight: Font.Black
            font.pixelSize: 15
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.activated()
    }
    CloudTooltip {
        shown: area.containsMouse
        text: button.tooltip
    }
}

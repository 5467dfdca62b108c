import QtQuick
import Quillmere

// A round icon button of the speech pill (Cancel).
Rectangle {
    id: button
    property string icon: ""
    property string tooltip: ""
    property color tint: "transparent"
    signal activated()

    width: 36
    height: 36
    radius: 18
    color: button.tint.a > 0 ? button.tint : Qt.rgba(1, 1, 1, 0.08)
    Behavior on color { ColorAnimation { duration: 200 } }

    Text {
        objectName: "cloudRoundIconGlyph"
        anchors.centerIn: parent
        text: button.icon
        color: Qt.rgba(1, 1, 1, 0.92)
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.weight: Font.Black
        font.pixelSize: 18
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
    CloudTooltip {
        shown: area.containsMouse
        text: button.tooltip
    }
}

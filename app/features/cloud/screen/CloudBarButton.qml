import QtQuick
import Quillmere

// A round button of the remote screen page's bars; the label is its tooltip.
Rectangle {
    id: button

    property string icon: ""
    property string label: ""
    // A held state (the microphone while speaking): a brighter fill.
    property bool filled: false
    signal activated()

    width: 38
    height: 38
    radius: 19
    color: Qt.rgba(1, 1, 1, button.filled ? 0.24 : area.containsMouse ? 0.12 : 0.06)

    Text {
        anchors.centerIn: parent
        text: button.icon
        color: Qt.rgba(1, 1, 1, 0.92)
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.weight: Font.Black
        font.pixelSize: 19
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
    Rectangle {
        visible: area.containsMouse && button.label.length > 0
        y: button.height + 6
        anchors.horizontalCenter: parent.horizontalCenter
        width: tip.implicitWidth + 14
        height: tip.implicitHeight + 8
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.85)
        z: 10
        Text {
            id: tip
            anchors.centerIn: parent
            text: button.label
            color: "white"
            font.family: AppTheme.timeFontFamily
            font.pixelSize: 11
        }
    }
}

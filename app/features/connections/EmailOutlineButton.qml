import QtQuick
import Quillmere

// An outlined button of the e-mail card (Allow, Block, Unblock).
Rectangle {
    id: button
    property string label: ""
    property color colour: "black"
    signal activated()
    width: text.implicitWidth + 20
    height: 28
    radius: 14
    color: "transparent"
    opacity: button.enabled ? 1 : 0.5
    border.width: 1
    border.color: Qt.alpha(button.colour, 0.35)
    Text {
        id: text
        anchors.centerIn: parent
        text: button.label
        color: button.colour
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        font.weight: 600
    }
    QmTapArea {
        name: button.label
        anchors.fill: parent
        enabled: button.enabled
        onTapped: button.activated()
    }
}

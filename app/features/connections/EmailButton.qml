import QtQuick
import Quillmere

// A filled button of the e-mail card that opens an address.
Rectangle {
    id: button
    property string label: ""
    property color accent: "#4a9bd9"
    signal activated()
    width: text.implicitWidth + icon.implicitWidth + 40
    height: 34
    radius: 17
    color: button.accent
    Text {
        id: text
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: button.label
        color: "white"
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: 600
    }
    Text {
        id: icon
        x: text.x + text.implicitWidth + 8
        anchors.verticalCenter: parent.verticalCenter
        text: "\uf35d"
        color: "white"
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.weight: Font.Black
        font.pixelSize: 11
    }
    QmTapArea {
        name: button.label
        anchors.fill: parent
        onTapped: button.activated()
    }
}

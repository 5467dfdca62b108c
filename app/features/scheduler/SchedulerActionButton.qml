import QtQuick
import Quillmere

// A rounded button filled with a gradient: a symbol and a one-line label.
Rectangle {
    id: button
    property string icon: ""
    property string label: ""
    // What a screen reader calls it: the label unless told (a button that shows only a
    // spinner for a while keeps its name).
    property string name: label
    property color from: "#8B7CF6"
    property color to: "#8B7CF6"
    property color ink: "white"
    signal tapped()

    height: 36
    radius: 12
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: button.from }
        GradientStop { position: 1; color: button.to }
    }
    border.width: 1
    border.color: AppTheme.dividerColor
    Row {
        anchors.centerIn: parent
        spacing: 6
        width: Math.min(implicitWidth, button.width - 16)
        Text { anchors.verticalCenter: parent.verticalCenter; text: button.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: button.ink }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.label.length > 0
            text: button.label
            width: Math.min(implicitWidth, button.width - 40)
            maximumLineCount: 1
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: button.ink
        }
    }
    // A press ripples inside the button.
    InkRipple { id: ink; color: Qt.rgba(button.ink.r, button.ink.g, button.ink.b, 0.18) }
    // A screen reader and the keys reach it by its label.
    QmTapArea {
        anchors.fill: parent
        name: button.name
        ringColor: AppTheme.accentColor
        ringRadius: button.radius
        onPressed: (mouse) => ink.tap(mouse.x, mouse.y)
        onTapped: button.tapped()
    }
}

import QtQuick
import Quillmere

// An action of the header: 40 high, rounded; the primary one filled with the button
// colour, the others on the header's action surface.
Rectangle {
    id: button
    property bool primary: false
    property string glyph: ""
    property string label: ""
    property bool busy: false
    property color ink: "white"
    property color surface: "transparent"
    property color edge: "transparent"
    signal clicked()

    height: 40
    radius: 24
    opacity: busy ? 0.6 : 1
    gradient: primary ? fill : null
    color: primary ? AppColors.buttonColor : surface
    border.width: 1.5
    border.color: primary ? "transparent" : edge
    Gradient {
        id: fill
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: AppColors.buttonColor }
        GradientStop { position: 1.0; color: Qt.rgba(AppColors.buttonColor.r, AppColors.buttonColor.g, AppColors.buttonColor.b, 0.8) }
    }
    Row {
        anchors.centerIn: parent
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.glyph
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 14
            color: button.primary ? "white" : button.ink
        }
        Text {
            objectName: button.objectName + "Label"
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: button.primary ? Font.Bold : Font.DemiBold
            color: button.primary ? "white" : button.ink
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: !button.busy
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}

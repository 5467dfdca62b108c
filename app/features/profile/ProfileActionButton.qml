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
    color: primary ? "transparent" : surface
    border.width: 1.5
    border.color: primary ? "transparent" : edge
    // The primary one: the button colour from its top left to 80 % at its bottom
    // right, over a shadow of that colour.
    SoftShadow {
        objectName: button.objectName + "Shadow"
        visible: button.primary
        z: -1
        anchors.fill: parent
        radius: button.radius
        offsetY: 4
        blur: 12
        color: Qt.rgba(AppColors.buttonColor.r, AppColors.buttonColor.g, AppColors.buttonColor.b, 0.3)
    }
    QmDiagonalFill {
        visible: button.primary
        anchors.fill: parent
        radius: button.radius
        from: AppColors.buttonColor
        to: Qt.rgba(AppColors.buttonColor.r, AppColors.buttonColor.g, AppColors.buttonColor.b, 0.8)
    }
    Row {
        anchors.centerIn: parent
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            objectName: button.objectName + "Icon"
            text: button.glyph
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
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

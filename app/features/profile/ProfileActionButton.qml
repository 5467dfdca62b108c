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
    // The content keeps 10 from either side: in a narrow button the label gives way and
    // ends in "…".
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Text {
            id: icon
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
            width: Math.max(0, Math.min(implicitWidth, button.width - 20 - icon.implicitWidth - content.spacing))
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: button.primary ? Font.Bold : Font.DemiBold
            color: button.primary ? "white" : button.ink
        }
    }
    // The ink of a press, cut to the button's rounded shape.
    Rectangle {
        objectName: button.objectName + "Ink"
        anchors.fill: parent
        radius: button.radius
        color: Qt.rgba(button.ink.r, button.ink.g, button.ink.b, button.primary ? 0.0 : 0.12)
        border.width: 0
        opacity: tap.pressed ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Rectangle {
            visible: button.primary
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(1, 1, 1, 0.16)
        }
    }
    QmTapArea {
        name: button.label
        id: tap
        anchors.fill: parent
        enabled: !button.busy
        onTapped: button.clicked()
    }
}

import QtQuick
import Quillmere

// An outlined action of a review sheet in the colour of what it does (red to reject,
// blue for a new cover, the accent to talk about it): border at 35 %, fill at 5 %,
// icon and label at 85 %; without an action (`enabledState` false) it does nothing.
Item {
    id: button

    property string label: ""
    property string icon: ""
    // The icon is a brand mark (the brands face of the icon font).
    property bool iconBrand: false
    property color tint: SheetKit.accent
    property bool enabledState: true
    signal clicked()

    implicitHeight: 44
    implicitWidth: 160

    Rectangle {
        objectName: button.objectName + "_face"
        anchors.fill: parent
        radius: 12
        color: SheetKit.withAlpha(button.tint, 0.05)
        border.width: 1
        border.color: SheetKit.withAlpha(button.tint, 0.35)
        opacity: button.enabledState ? 1 : 0.5
        Row {
            anchors.centerIn: parent
            spacing: 8
            Text {
                objectName: button.objectName + "_icon"
                visible: button.icon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: button.icon
                font.family: button.iconBrand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily
                font.styleName: button.iconBrand ? "Regular" : "Solid"
                font.pixelSize: 14
                color: SheetKit.withAlpha(button.tint, 0.85)
            }
            Text {
                objectName: button.objectName + "_label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, button.width - 56)
                text: button.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: SheetKit.withAlpha(button.tint, 0.85)
            }
        }
    }
    MouseArea {
        objectName: button.objectName + "_area"
        anchors.fill: parent
        enabled: button.enabledState
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}

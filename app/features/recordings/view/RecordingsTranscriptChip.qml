import QtQuick
import Quillmere

// A transcript status pill: the icon and label in the status colour on a 12% wash.
Rectangle {
    id: chip
    property string label
    property color tint: "#9B9B9B"
    property string icon
    radius: height / 2
    height: 22
    width: row.implicitWidth + 16
    color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.12)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.icon
            color: chip.tint
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 10
        }
        Text {
            objectName: "transcriptChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            color: chip.tint
            font.family: AppTheme.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
}

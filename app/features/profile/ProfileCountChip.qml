import QtQuick
import Quillmere

// A dark chip with an icon and a short count.
Rectangle {
    id: chip
    property string glyph: ""
    property string count: "0"
    height: 22
    width: row.implicitWidth + 12
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.5)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Text { anchors.verticalCenter: parent.verticalCenter; text: chip.glyph; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: "white" }
        Text { anchors.verticalCenter: parent.verticalCenter; text: chip.count; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
    }
}

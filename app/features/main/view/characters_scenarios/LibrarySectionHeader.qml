import QtQuick
import Quillmere

// The heading row of one of the library's sections: the section's icon in a badge
// tinted with the section's colour, then its title, which wraps rather than being cut.
// It only shows; the title's colour follows the theme, the badge's does not.
Row {
    id: header
    required property string icon
    required property string title
    required property color tone

    spacing: 10
    Rectangle {
        id: badge
        objectName: "librarySectionBadge"
        width: 28
        height: 28
        radius: 8
        color: Qt.rgba(header.tone.r, header.tone.g, header.tone.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(header.tone.r, header.tone.g, header.tone.b, 0.25)
        Text {
            anchors.centerIn: parent
            text: header.icon
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.weight: Font.Black
            font.pixelSize: 13
            color: header.tone
        }
    }
    Text {
        objectName: "librarySectionTitle"
        anchors.verticalCenter: parent.verticalCenter
        width: header.width - badge.width - header.spacing
        wrapMode: Text.Wrap
        text: header.title
        font.family: AppTheme.fontFamily
        font.pixelSize: 16
        font.weight: 700
        color: AppTheme.isLightMode ? "#1A1A2E" : "#FFFFFF"
    }
}

import QtQuick
import Quillmere

// One section of the idea sheet: an icon, the title in upper case and an optional
// explanation above its content.
Column {
    id: section
    property string glyph: ""
    property string title: ""
    property string note: ""
    default property alias content: holder.data

    spacing: 8
    Row {
        spacing: 8
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: section.glyph
            font.family: AppTheme.iconFontFamily
            font.weight: Font.Black
            font.pixelSize: 12
            color: SheetKit.accent
        }
        SheetSectionLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: section.title
        }
    }
    Text {
        visible: section.note.length > 0
        width: section.width
        text: section.note
        wrapMode: Text.WordWrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textSecondary
    }
    Column {
        id: holder
        width: section.width
        spacing: 10
    }
}

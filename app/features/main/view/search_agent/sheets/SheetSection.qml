import QtQuick
import Quillmere

// A section title of the chat's review sheets: the icon and the title in capitals,
// with an optional note under it.
Column {
    id: section
    property string glyph
    property string title
    property string note

    objectName: "sheet_section"
    topPadding: 14
    bottomPadding: 6
    spacing: 4

    Row {
        spacing: 6
        QmFaIcon { text: section.glyph; size: AgentChatPalette.sp(13); color: AgentChatPalette.accent }
        Text {
            objectName: "sheet_section_title"
            text: section.title.toUpperCase()
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(10)
            font.bold: true
            font.letterSpacing: 0.9
            color: AgentChatPalette.muted
        }
    }
    Text {
        objectName: "sheet_section_note"
        visible: section.note !== ""
        width: section.width
        text: section.note
        wrapMode: Text.Wrap
        font.family: AgentChatPalette.family
        font.pixelSize: AgentChatPalette.sp(11)
        lineHeight: 1.4
        color: AgentChatPalette.withAlpha(AgentChatPalette.muted, 0.8)
    }
}

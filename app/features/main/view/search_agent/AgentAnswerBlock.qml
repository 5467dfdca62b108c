import QtQuick
import Quillmere

// One block of an answer's text (a paragraph, a list, a fenced code block), drawn as
// plain selectable text. This is the one place where the answer's text is drawn:
// the chat's markdown renderer takes its place here, with the same `text`.
TextEdit {
    objectName: "answer_text_block"
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    font.family: AgentChatPalette.family
    font.pixelSize: AgentChatPalette.sp(14)
    color: AgentChatPalette.darkText
    selectionColor: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35)
    selectedTextColor: AgentChatPalette.darkText
}

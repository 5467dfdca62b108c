import QtQuick
import Quillmere

// One block of an answer's text (a paragraph, a list, a fenced code block), drawn by
// the chat's markdown renderer; `text` is the block's markdown as the agent wrote it.
AgentMarkdown {
    objectName: "answer_text_block"
    baseFont: Qt.font({ family: AgentChatPalette.family, pixelSize: AgentChatPalette.sp(14) })
    textColor: AgentChatPalette.darkText
}

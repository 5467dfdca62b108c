import QtQuick
import Quillmere

// One block of an answer that is a bulleted or numbered list: its items, rendered by the
// row (AgentThreadRow.textDrawn), drawn by the list the markdown column uses, with the
// space above and below it gives a list.
Item {
    id: root
    required property AgentThreadRow row
    // The block's markdown, as the agent wrote it.
    readonly property string text: row.rowData.text
    readonly property var drawn: row.textDrawn

    objectName: "answer_text_block"
    implicitHeight: QmScale.h(4) + list.implicitHeight + QmScale.h(4)

    AgentMarkdownList {
        id: list
        objectName: root.drawn.type === "orderedList" ? "md_ordered_list" : "md_bullet_list"
        y: QmScale.h(4)
        width: root.width
        items: root.drawn.items
        depths: root.drawn.depths
        numbers: root.drawn.numbers
        baseFont: Qt.font({ family: AgentChatPalette.family, pixelSize: QmScale.sp(14) })
        textColor: AgentChatPalette.darkText
        lineHeight: 1.5
        accent: AppTheme.accentColor
    }
}

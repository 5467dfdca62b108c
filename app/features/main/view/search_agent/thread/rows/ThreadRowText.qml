import QtQuick
import Quillmere

// One block of an answer that is a paragraph or a heading: its rich text, rendered by
// the row (AgentThreadRow.textDrawn), in one text item, with the space above and below
// that the markdown column gives such a block, so it looks the same.
Item {
    id: root
    required property AgentThreadRow row
    // The block's markdown, as the agent wrote it.
    readonly property string text: row.rowData.text
    readonly property var drawn: row.textDrawn
    readonly property bool heading: root.drawn.type === "heading"
    readonly property int level: root.drawn.level

    objectName: "answer_text_block"
    implicitHeight: (root.heading ? QmScale.h(18) + QmScale.h(7) : QmScale.h(2) + QmScale.h(2)) + line.implicitHeight

    AgentInlineText {
        id: line
        objectName: root.heading ? "md_heading" : "md_paragraph"
        y: root.heading ? QmScale.h(18) : QmScale.h(2)
        width: root.width
        html: root.drawn.html
        font: root.heading
            ? Qt.font({ family: AgentChatPalette.family, weight: root.level <= 2 ? Font.Bold : Font.DemiBold,
                        pixelSize: QmScale.sp(root.level === 1 ? 22 : root.level === 2 ? 19 : root.level === 3 ? 17 : 15) })
            : Qt.font({ family: AgentChatPalette.family, pixelSize: QmScale.sp(14) })
        color: AgentChatPalette.darkText
    }
}

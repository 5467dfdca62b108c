import QtQuick
import Quillmere

// One block of an answer that is a table: drawn by the table the markdown column uses,
// from the row's rendering (AgentThreadRow.textDrawn), edge to edge as it draws one.
Item {
    id: root
    required property AgentThreadRow row
    // The block's markdown, as the agent wrote it.
    readonly property string text: row.rowData.text
    readonly property var drawn: row.textDrawn

    objectName: "answer_text_block"
    implicitHeight: table.height

    AgentMarkdownTable {
        id: table
        objectName: "md_table"
        width: root.width
        rows: root.drawn.tableRows
        columns: root.drawn.columns
        baseFont: Qt.font({ family: AgentChatPalette.family, pixelSize: QmScale.sp(14) })
        textColor: AgentChatPalette.darkText
    }
}

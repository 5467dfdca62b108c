import QtQuick
import Quillmere

// One block of an answer that is code (a diff fence drawn as a diff): drawn by the code
// block the markdown column uses, from the row's rendering (AgentThreadRow.textDrawn),
// with the space above and below it gives code.
Item {
    id: root
    required property AgentThreadRow row
    // The block's markdown, as the agent wrote it.
    readonly property string text: row.rowData.text
    readonly property var drawn: row.textDrawn

    objectName: "answer_text_block"
    implicitHeight: QmScale.h(6) + code.height + QmScale.h(6)

    AgentCodeBlock {
        id: code
        objectName: "md_code"
        y: QmScale.h(6)
        width: root.width
        code: root.drawn.code
        meta: root.drawn.meta
        isDiff: root.drawn.isDiff
    }
}

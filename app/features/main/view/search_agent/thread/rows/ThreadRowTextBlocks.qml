import QtQuick
import Quillmere

// One block of an answer that the markdown column draws: a quote, a rule, code, a
// table, or text of more than one block.
AgentAnswerBlock {
    required property AgentThreadRow row
    text: row.rowData.text
}

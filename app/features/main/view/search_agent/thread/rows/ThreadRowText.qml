import QtQuick
import Quillmere

// One block of an answer.
AgentAnswerBlock {
    required property AgentThreadRow row
    text: row.rowData.text
}

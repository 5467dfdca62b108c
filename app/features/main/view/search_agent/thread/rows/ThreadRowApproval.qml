import QtQuick
import Quillmere

// A browser approval asked during the turn.
BrowserApprovalCard {
    required property AgentThreadRow row
    record: row.rowData.record || ({})
    live: row.rowData.live === true
    onAnswered: (answer, at) => row.screen.approvalAnswered(row.rowData.id, answer)
}

import QtQuick
import Quillmere

// The actions under a moment the agent made.
AgentMomentActions {
    id: part
    required property AgentThreadRow row
    metadata: part.row.rowData.metadata
    messageId: part.row.rowData.messageId
}

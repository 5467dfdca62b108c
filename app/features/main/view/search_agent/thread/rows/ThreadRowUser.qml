import QtQuick
import Quillmere

// The person's message.
AgentUserMessage {
    required property AgentThreadRow row
    screen: row.screen
    message: row.rowData
}

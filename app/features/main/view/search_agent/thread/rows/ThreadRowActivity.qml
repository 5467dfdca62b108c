import QtQuick
import Quillmere

// The activity log of a turn.
AgentActivityBlock {
    required property AgentThreadRow row
    log: row.rowData
    itemKey: row.key
    openLogs: row.openLogs
}

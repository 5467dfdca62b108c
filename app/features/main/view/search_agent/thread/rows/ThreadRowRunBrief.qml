import QtQuick
import Quillmere

// The brief of a task the agent runs, folded until opened.
RunBriefRow {
    id: part
    required property AgentThreadRow row
    text: part.row.rowData.text || ""
    openRecord: part.row.openLogs
    openKey: part.row.key
}

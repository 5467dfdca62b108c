import QtQuick
import Quillmere

// Media the turn could not make.
MediaFailureCard {
    required property AgentThreadRow row
    failure: row.rowData
    chat: row.chat
}

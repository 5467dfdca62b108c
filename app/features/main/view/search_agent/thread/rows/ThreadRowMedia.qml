import QtQuick
import Quillmere

// A picture, song or video the turn made.
MediaBubble {
    required property AgentThreadRow row
    media: row.rowData
    chat: row.chat
}

import QtQuick
import Quillmere

// The avatars the turn found.
AgentAvatarResults {
    required property AgentThreadRow row
    avatars: row.rowData.avatars || []
}

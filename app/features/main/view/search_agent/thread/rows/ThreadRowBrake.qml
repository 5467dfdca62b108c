import QtQuick
import Quillmere

// The brake's continue row.
BrakeContinueRow {
    required property AgentThreadRow row
    controller: row.screen ? row.screen.brake : null
}

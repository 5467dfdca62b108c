import QtQuick
import Quillmere

// The line that waits for the agent's first words.
AgentWaitingLine {
    id: part
    required property AgentThreadRow row
}

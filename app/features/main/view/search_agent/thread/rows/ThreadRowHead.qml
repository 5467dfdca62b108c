import QtQuick
import Quillmere

// The agent's face at the head of its turn.
Item {
    id: part
    required property AgentThreadRow row
    objectName: "turn_head"
    implicitHeight: QmScale.w(24)
    AgentFace {
        size: QmScale.w(24)
        clipCircle: true
    }
}

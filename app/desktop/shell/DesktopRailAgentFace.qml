import QtQuick
import Quillmere

// The agent's row of the rail shows the active agent's face, cut round.
AgentFace {
    objectName: "railAgentFace"
    size: 17
    clipCircle: true
}

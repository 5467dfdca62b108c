import QtQuick
import Quillmere

// The face of a given agent, always round: its picture when it has a link (the
// built-in face while it loads and when it fails), else the built-in face.
AgentFace {
    objectName: "agentRowFace"
    property string agentImageUrl: ""
    followsActive: false
    pictureUrl: agentImageUrl
    clipCircle: true
}

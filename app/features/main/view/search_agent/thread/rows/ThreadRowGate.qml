import QtQuick
import Quillmere

// A step of a flow that waits for the person.
AgentFlowGateCard {
    required property AgentThreadRow row
    objectName: "flow_gate_card"
    gate: row.rowData
    turnStopped: row.rowData.stopped === true
    chat: row.chat
}

import QtQuick
import Quillmere

// A point where the agent's work waits for the person, drawn in the chat as one full
// request card: the gate's question, the brief the person may edit, its answers and,
// once settled (here, on the board or on another device), the one answered line.
Item {
    id: gateCard
    // The gate as a stored event map, or a flat gate.
    property var gate: ({})
    property bool turnStopped: false
    // False when the owner feeds the gate already merged with its record.
    property bool followsRecord: true
    property QtObject chat: null

    readonly property AgentFlowGateCardModel model: gateModel

    objectName: "agent_flow_gate_card"
    implicitHeight: requestCard.implicitHeight
    implicitWidth: 360

    AgentFlowGateCardModel {
        id: gateModel
        gate: gateCard.gate
        turnStopped: gateCard.turnStopped
        followsRecord: gateCard.followsRecord
        chat: gateCard.chat
    }

    RequestCard {
        id: requestCard
        objectName: gateModel.cardKey
        width: gateCard.width
        model: gateModel.card
        size: "full"
        keyPrefix: "gate"
        framed: true
    }
}

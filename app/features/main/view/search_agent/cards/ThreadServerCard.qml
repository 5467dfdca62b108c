import QtQuick
import Quillmere

// A question the server holds for the chat (an approval of an agent run, a standing
// permission), inside the turn it came in: a flow gate card of the gate the thread
// built from the stored record, redrawn as the record changes.
Item {
    id: card
    property AgentChatScreen screen
    // The thread's row: the gate's stored event map with "id" and "key".
    property var approval: ({})

    objectName: "server_request_card"
    implicitHeight: gateCard.implicitHeight

    AgentFlowGateCard {
        id: gateCard
        width: card.width
        gate: card.approval
        followsRecord: false
        turnStopped: false
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Stacks a run sheet over what is shown for every opening that AgentRunSheets asks
// for: a card's sheet from the board, a parent task's sheet over its step's.
Item {
    id: host
    objectName: "run_sheet_host"
    property int hostId: -1
    Component.onCompleted: host.hostId = AgentRunSheets.attachHost()
    Component.onDestruction: AgentRunSheets.detachHost(host.hostId)

    Component {
        id: sheetComponent
        AgentRunSheet {}
    }

    Connections {
        target: AgentRunSheets
        function onOpenRequested(controller, cardId, serial, forHost) {
            if (forHost !== host.hostId)
                return
            // The sheet opens itself once made.
            const sheet = sheetComponent.createObject(host, { controller: controller, cardId: cardId, serial: serial })
            if (!sheet)
                AgentRunSheets.closed(serial)
        }
    }
}

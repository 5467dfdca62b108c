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

    // The sheet's QML is compiled from its file the first time a sheet is asked for,
    // not with the host (every window and activity page has one).
    property Component sheetComponent: null

    Connections {
        target: AgentRunSheets
        function onOpenRequested(controller, cardId, serial, forHost) {
            if (forHost !== host.hostId)
                return
            if (!host.sheetComponent)
                host.sheetComponent = Qt.createComponent(Qt.resolvedUrl("AgentRunSheet.qml"))
            // The sheet opens itself once made.
            const sheet = host.sheetComponent.status === Component.Ready
                ? host.sheetComponent.createObject(host, { controller: controller, cardId: cardId, serial: serial })
                : null
            if (!sheet)
                AgentRunSheets.closed(serial)
        }
    }
}

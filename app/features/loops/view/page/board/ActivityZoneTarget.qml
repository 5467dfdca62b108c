import QtQuick
import Quillmere

// A drop zone that stands for a column of a rule (the "now" line): lit while an
// accepted card hovers, the card dropped on that column.
DropArea {
    id: zone
    required property ActivityBoardState board
    required property ActivityPageModel activity
    required property string zoneKey
    required property string columnRule
    default property alias content: holder.data

    implicitHeight: holder.childrenRect.height
    height: implicitHeight
    keys: ["card"]
    onEntered: (drag) => {
        drag.accepted = zone.activity.canDrop(zone.columnRule, drag.source.cardId)
        if (drag.accepted)
            zone.board.litZone = zone.zoneKey
    }
    onExited: if (zone.board.litZone === zone.zoneKey) zone.board.litZone = ""
    onDropped: (drop) => {
        const cardId = drop.source.cardId
        drop.accept()
        { zone.board.setDragging(false); zone.activity.drop(zone.columnRule, cardId) }
    }

    Item {
        id: holder
        width: parent.width
        height: childrenRect.height
    }
}

import QtQuick
import Quillmere

// A card row of an up-next section: a framed card (the section's time block) that
// can be picked up. In "Anytime" it takes hand-ordered drops above or below it (the
// accent line shows where the card lands); elsewhere it is part of its section's
// drop target.
DropArea {
    id: row
    required property ActivityBoardState board
    required property ActivityPageModel activity
    required property var section
    required property string cardId
    required property int index
    readonly property bool handOrdered: section.key === "anytime"
    readonly property bool lit: board.litZone === section.key && section.takesDrops

    objectName: "row_" + cardId
    implicitHeight: card.implicitHeight
    height: implicitHeight
    keys: section.takesDrops ? ["card"] : ["none"]

    function sideAt(y) { return row.activity.dropsAfter(y, row.height) ? ":after" : ":before" }
    onEntered: (drag) => {
        const dragged = drag.source.cardId
        if (row.handOrdered) {
            drag.accepted = row.activity.canReorder(dragged)
            if (!drag.accepted)
                return
            row.board.litZone = "anytime"
            row.board.handLine = row.cardId + sideAt(drag.y)
            return
        }
        drag.accepted = row.activity.canDrop(row.section.columnId, dragged)
        if (drag.accepted)
            row.board.litZone = row.section.key
    }
    onPositionChanged: (drag) => { if (row.handOrdered) row.board.handLine = row.cardId + sideAt(drag.y) }
    onExited: {
        if (row.board.litZone === row.section.key)
            row.board.litZone = ""
        if (row.board.handLine.startsWith(row.cardId + ":"))
            row.board.handLine = ""
    }
    onDropped: (drop) => {
        const dragged = drop.source.cardId
        drop.accept()
        if (row.handOrdered) {
            const after = row.activity.dropsAfter(drop.y, row.height)
            row.board.setDragging(false)
            row.activity.reorderDropInSection(row.section.key, dragged, row.index + (after ? 1 : 0))
        } else {
            { row.board.setDragging(false); row.activity.drop(row.section.columnId, dragged) }
        }
    }

    ActivityCardHost {
        id: card
        width: parent.width
        cardId: row.cardId
        activity: row.activity
        board: row.board
        dragSource: true
        dragWidth: 320
        hasSlot: true
        slotNotFirst: row.index > 0
        framed: true
        timeBlock: row.section.timeBlock
        focused: row.board.focusedCardId === row.cardId
        onEditRequested: (id) => row.board.edit(id)
    }
    Rectangle {
        anchors.fill: parent
        visible: row.lit
        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.08)
    }
    Rectangle {
        objectName: "hand_order_line"
        visible: row.board.handLine === row.cardId + ":before" || row.board.handLine === row.cardId + ":after"
        x: 14
        width: parent.width - 28
        height: 2
        y: row.board.handLine === row.cardId + ":after" ? parent.height - 2 : 0
        color: AppTheme.accentColor
    }
}

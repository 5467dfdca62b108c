import QtQuick
import Quillmere

// An up-next section's drop target around a view of it: it takes the cards its
// column's drop rule accepts (a section without a column, and "Suggested", takes
// none), lights the section while one hovers and drops it on the column.
DropArea {
    id: target
    required property ActivityBoardState board
    required property ActivityPageModel activity
    required property var section
    default property alias content: holder.data
    readonly property bool lit: board.litZone === section.key && section.takesDrops

    implicitHeight: holder.childrenRect.height
    height: implicitHeight
    keys: section.takesDrops ? ["card"] : ["none"]
    onEntered: (drag) => {
        drag.accepted = target.section.takesDrops && target.activity.canDrop(target.section.columnId, drag.source.cardId)
        if (drag.accepted)
            target.board.litZone = target.section.key
    }
    onExited: if (target.board.litZone === target.section.key) target.board.litZone = ""
    onDropped: (drop) => {
        const cardId = drop.source.cardId
        drop.accept()
        { target.board.setDragging(false); target.activity.drop(target.section.columnId, cardId) }
    }

    Item {
        id: holder
        width: parent.width
        height: childrenRect.height
    }
    Rectangle {
        anchors.fill: parent
        visible: target.lit
        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.08)
    }
}

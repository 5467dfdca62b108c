import QtQuick
import Quillmere

// A gap between two cards of a hand-ordered column: it takes a card that is not done,
// grows and fills with the accent while one hovers, and drops it at its position.
DropArea {
    id: gap
    required property ActivityBoardState board
    required property ActivityPageModel activity
    required property string columnId
    required property var cards
    required property int position

    objectName: "reorder_gap_" + columnId + "_" + position
    implicitHeight: (containsDrag ? 20 : 2) + 2
    height: implicitHeight
    keys: ["card"]
    onEntered: (drag) => { drag.accepted = activity.canReorder(drag.source.cardId) }
    onDropped: (drop) => {
        const cardId = drop.source.cardId
        drop.accept()
        gap.board.setDragging(false)
        gap.activity.reorderDrop(gap.columnId, gap.cards, cardId, gap.position)
    }
    Behavior on implicitHeight { NumberAnimation { duration: 100 } }

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: 1
        radius: 4
        color: gap.containsDrag ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.25) : "transparent"
    }
}

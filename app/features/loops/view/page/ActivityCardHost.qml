import QtQuick
import Quillmere

// One card on the activity page: the task card of the card, made into a drag source
// when the board lets it be picked up. While the card is dragged, the card left
// behind shows at 28 % and the picture under the pointer is the board's.
Item {
    id: host
    required property string cardId
    property ActivityPageModel activity
    // The board the card is dragged on; none: the card is never a drag source.
    property ActivityBoardState board: null
    property bool dragSource: false
    property real dragWidth: 320
    property bool hasSlot: false
    property bool slotFirst: false
    property bool slotLast: false
    property bool slotNotFirst: false
    property bool framed: false
    property string timeBlock: "full"
    property bool focused: false
    signal editRequested(string cardId)

    readonly property bool draggable: board !== null && dragSource && activity !== null && activity.isDraggable(cardId)
    readonly property bool beingDragged: board !== null && board.dragging && board.dragCardId === cardId

    objectName: "card_" + cardId
    implicitHeight: card.implicitHeight
    opacity: beingDragged ? 0.28 : 1

    ActivityTaskCard {
        id: card
        width: host.width
        cardId: host.cardId
        controller: host.activity ? host.activity.controller : null
        hasSlot: host.hasSlot
        slotFirst: host.slotFirst
        slotLast: host.slotLast
        slotNotFirst: host.slotNotFirst
        slotFramed: host.framed
        timeBlock: host.timeBlock
        focused: host.focused
        onEditRequested: (id) => host.editRequested(id)
    }

    // Above the card, so that it sees a press before the card's own controls take
    // it; it takes the pointer over only once the pointer moved, so a tap still
    // reaches the card.
    Item {
        anchors.fill: card
        z: 10
        DragHandler {
            id: dragger
            objectName: "card_drag"
            enabled: host.draggable
            target: null
            dragThreshold: 6
            onActiveChanged: {
                if (active)
                    host.board.beginCardDrag(host.cardId, host.dragWidth, centroid.scenePosition)
                else
                    host.board.finishDrag()
            }
            onCentroidChanged: if (active) host.board.moveDrag(centroid.scenePosition)
        }
    }
}

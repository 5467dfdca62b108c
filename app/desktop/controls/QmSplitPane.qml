import QtQuick
import Quillmere

// Two panes side by side with a draggable 5-wide handle. The left width stays from
// minLeftWidth to the smaller of maxLeftWidth and (width - 320), so the right pane
// keeps 320 whenever the width allows (below 660 the left pane takes minLeftWidth).
Item {
    id: pane
    // The two panes (Item's own "left" and "right" are its anchor lines).
    property Item leftItem: null
    property Item rightItem: null
    property real initialLeftWidth: 420
    property real minLeftWidth: 340
    property real maxLeftWidth: 560
    property real leftWidthWanted: initialLeftWidth
    property bool dragging: false
    readonly property real largestLeft: Math.max(minLeftWidth, Math.min(maxLeftWidth, width - 320))
    readonly property real shownLeftWidth: Math.min(Math.max(leftWidthWanted, minLeftWidth), largestLeft)

    Item { id: leftSlot; x: 0; width: pane.shownLeftWidth; height: parent.height; clip: true }
    Item {
        id: handle
        objectName: "splitHandle"
        x: pane.shownLeftWidth
        width: 5
        height: parent.height
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: pane.dragging ? 2 : 1
            height: parent.height
            color: pane.dragging ? QmDt.accent : QmDt.border
            Behavior on color { ColorAnimation { duration: QmDt.transitionMs } }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.SplitHCursor
            property real startX: 0
            property real startWidth: 0
            onPressed: (mouse) => { pane.dragging = true; startX = mapToItem(pane, mouse.x, 0).x; startWidth = pane.shownLeftWidth }
            onPositionChanged: (mouse) => {
                const dx = mapToItem(pane, mouse.x, 0).x - startX
                pane.leftWidthWanted = Math.min(Math.max(startWidth + dx, pane.minLeftWidth), pane.largestLeft)
            }
            onReleased: pane.dragging = false
            onCanceled: pane.dragging = false
        }
    }
    Item { id: rightSlot; x: pane.shownLeftWidth + 5; width: Math.max(0, pane.width - x); height: parent.height; clip: true }
    onLeftItemChanged: if (leftItem) { leftItem.parent = leftSlot; leftItem.anchors.fill = leftSlot }
    onRightItemChanged: if (rightItem) { rightItem.parent = rightSlot; rightItem.anchors.fill = rightSlot }
}

import QtQuick
import Quillmere

// A strip along an edge of the up-next list while a card is dragged: resting the card
// on it scrolls the list by `step` every 16 ms until the list's end; it never takes the
// card (a drop on it changes nothing).
DropArea {
    id: strip
    required property ListView list
    required property ActivityPageModel activity
    property real step: 9

    keys: ["card"]
    onEntered: (drag) => { drag.accepted = true }
    onDropped: (drop) => { drop.accepted = false }

    ActivityEdgeTicker {
        running: strip.containsDrag && strip.visible
        onTick: {
            const l = strip.list
            const top = l.originY - l.topMargin
            const bottom = l.originY + l.contentHeight + l.bottomMargin - l.height
            const next = strip.activity.edgeScrollOffset(l.contentY, strip.step, top, bottom)
            if (next !== l.contentY)
                l.contentY = next
        }
    }
}

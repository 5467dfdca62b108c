import QtQuick
import QtQuick.Controls
import Quillmere

// A desktop control's tooltip (QmHoverable makes it the first time the pointer comes
// over a control that has words for one, then keeps it): the words below the control,
// after half a second of the pointer resting there. `item` is the tooltip itself.
Item {
    id: holder
    objectName: "hoverTip"
    required property QmHoverable control
    readonly property ToolTip item: tip
    ToolTip {
        id: tip
        parent: holder.control
        visible: holder.control.tooltip.length > 0 && holder.control.hovered
        delay: 500
        text: holder.control.tooltip
        y: holder.control.height + 4
        padding: 6
        contentItem: QmDtText { textStyle: "caption"; text: holder.control.tooltip; color: QmDt.textPrimary; maximumLineCount: 3 }
        background: Rectangle { color: QmDt.elevatedBg; border.color: QmDt.borderStrong; border.width: 1; radius: 6 }
    }
}

import QtQuick
import Quillmere

// A desktop control's focus ring (QmHoverable makes it the first time the keys bring
// the focus to the control, then keeps it): shown while the keys are on the control,
// `ringInset` inside its edge.
Rectangle {
    objectName: "focusRing"
    required property QmHoverable control
    anchors.fill: parent
    anchors.margins: control.ringInset
    radius: Math.max(0, control.radius - control.ringInset)
    color: "transparent"
    border.width: 2
    border.color: QmDt.accent
    visible: control.keyboardFocus
}

import QtQuick
import Quillmere

// How a desktop control's wash takes a new colour (QmHoverable makes it the first time
// the wash changes, then keeps it): over 110 ms, easing out.
ColorAnimation {
    property: "color"
    duration: QmDt.transitionMs
    easing.type: Easing.OutCubic
}

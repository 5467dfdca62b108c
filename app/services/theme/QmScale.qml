pragma Singleton
import QtQuick

// Design-size scaling: converts the design sizes of the screens (16 w, 96 h, 13 sp,
// 14 r) to logical pixels. The root sets the design size and the size the screens
// are laid out at (setup()); the factors are their ratios. The root's design size
// is the window itself, so the factors stay 1 for ordinary windows.
//
// Every function reads the factor properties, so a binding such as
// `width: QmScale.w(120)` is re-evaluated when the sizes change.
//
// (Named QmScale because QtQuick's own Scale transform would hide a type called
// Scale in every file that imports QtQuick.)
QtObject {
    id: scale

    // The size the design numbers refer to.
    property real designWidth: 375
    property real designHeight: 825
    // The size the screens are laid out at.
    property real screenWidth: designWidth
    property real screenHeight: designHeight

    readonly property real scaleWidth: designWidth > 0 ? screenWidth / designWidth : 1
    readonly property real scaleHeight: designHeight > 0 ? screenHeight / designHeight : 1
    // Font sizes follow the width factor.
    readonly property real scaleText: scaleWidth
    readonly property real scaleRadius: Math.min(scaleWidth, scaleHeight)

    function w(x) { return x * scaleWidth }
    function h(x) { return x * scaleHeight }
    function sp(x) { return x * scaleText }
    function r(x) { return x * scaleRadius }

    // The design size for a layout size: 375 x 825 when either side is zero or
    // less, otherwise the size itself.
    function designSizeFor(width, height) {
        if (!(width > 0) || !(height > 0))
            return Qt.size(375, 825)
        return Qt.size(width, height)
    }

    // Sets the design size and the layout size in one go.
    function setup(designW, designH, screenW, screenH) {
        designWidth = designW
        designHeight = designH
        screenWidth = screenW === undefined ? designW : screenW
        screenHeight = screenH === undefined ? designH : screenH
    }
}

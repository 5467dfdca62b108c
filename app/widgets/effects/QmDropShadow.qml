import QtQuick

// A shadow under `source`: its alpha blurred (QmGaussianBlur's two passes) in `color`,
// moved by the offsets, with the source drawn over it. The shadow spreads past the
// item's edges. On the software scene graph, which runs no shaders, it draws nothing.
QmGaussianBlur {
    property real horizontalOffset: 0
    property real verticalOffset: 0
    // Accepted for the callers' sake; the shadow's edge is the Gaussian's.
    property real spread: 0

    color: "black"
    radius: 4
    transparentBorder: true
    showSource: true
    offsetX: horizontalOffset
    offsetY: verticalOffset
}

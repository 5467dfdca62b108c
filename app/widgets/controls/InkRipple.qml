pragma ComponentBehavior: Bound
import QtQuick

// The ink of a tap: a wash that spreads from the pressed point over the item and fades,
// in `duration` ms, cut to the item's box (a centred ink stays within the circle of a
// round button). Nothing runs until a tap.
Item {
    id: ink
    property color color: Qt.rgba(1, 1, 1, 0.18)
    property int duration: 200
    // A circular button's ink spreads from its middle, as far as its edge.
    property bool centered: false
    anchors.fill: parent
    clip: !ink.centered

    // Starts the ink at x, y (the item's own coordinates).
    function tap(x, y) {
        const cx = ink.centered ? ink.width / 2 : x
        const cy = ink.centered ? ink.height / 2 : y
        const far = ink.centered ? Math.min(ink.width, ink.height) / 2
                                 : Math.sqrt(Math.pow(Math.max(cx, ink.width - cx), 2)
                                             + Math.pow(Math.max(cy, ink.height - cy), 2))
        splash.cx = cx
        splash.cy = cy
        grow.to = far
        spread.restart()
    }

    Rectangle {
        id: splash
        objectName: "inkRippleSplash"
        property real cx: 0
        property real cy: 0
        property real reach: 0
        visible: spread.running
        x: cx - reach
        y: cy - reach
        width: 2 * reach
        height: 2 * reach
        radius: reach
        color: ink.color
    }
    ParallelAnimation {
        id: spread
        objectName: "inkRippleSpread"
        NumberAnimation { id: grow; target: splash; property: "reach"; from: 0; duration: ink.duration; easing.type: Easing.OutQuad }
        NumberAnimation { target: splash; property: "opacity"; from: 1; to: 0; duration: ink.duration; easing.type: Easing.InQuad }
    }
}

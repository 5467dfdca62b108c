import QtQuick
import Quillmere

// A circular progress indicator: an arc that turns and breathes, drawn on the
// shared 33 ms animation loop (it stops while its page is covered or off screen).
// Given a progress from 0 to 1 it stands still instead and draws that share of the
// circle clockwise from the top, over a faint full ring.
Item {
    id: root
    property color color: AppTheme.textPrimary
    property real strokeWidth: 4
    property bool running: true
    // Below 0: no known progress, the arc turns.
    property real progress: -1
    readonly property bool determinate: progress >= 0
    readonly property alias loop: loop

    implicitWidth: 36
    implicitHeight: 36

    GatedLoop {
        id: loop
        objectName: "spinnerLoop"
        anchors.fill: parent
        period: 1400
        budget: 3600000
        animate: root.running && !root.determinate
    }

    Canvas {
        id: canvas
        objectName: "spinnerArc"
        anchors.fill: parent
        readonly property real phase: loop.value
        readonly property real shown: root.determinate ? Math.min(root.progress, 1) : -1
        onPhaseChanged: requestPaint()
        onShownChanged: requestPaint()
        readonly property color ink: root.color
        onInkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - root.strokeWidth / 2
            if (r <= 0)
                return
            ctx.lineWidth = root.strokeWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = root.color
            if (root.determinate) {
                // A faint full ring under the share done, so that no progress yet still shows.
                ctx.globalAlpha = 0.2
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI, false)
                ctx.stroke()
                ctx.globalAlpha = 1
                if (shown <= 0)
                    return
            }
            const start = root.determinate ? -Math.PI / 2 : phase * 2 * Math.PI - Math.PI / 2
            const sweep = root.determinate ? shown * 2 * Math.PI
                                           : (0.15 + 0.6 * (0.5 - 0.5 * Math.cos(phase * 2 * Math.PI))) * 2 * Math.PI
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, start, start + sweep, false)
            ctx.stroke()
        }
    }
}

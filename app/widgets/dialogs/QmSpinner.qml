import QtQuick
import Quillmere

// A circular progress indicator: an arc that turns and breathes, drawn on the
// shared 33 ms animation loop (it stops while its page is covered or off screen).
Item {
    id: root
    property color color: AppTheme.textPrimary
    property real strokeWidth: 4
    property alias running: loop.animate
    readonly property alias loop: loop

    implicitWidth: 36
    implicitHeight: 36

    GatedLoop {
        id: loop
        objectName: "spinnerLoop"
        anchors.fill: parent
        period: 1400
        budget: 3600000
    }

    Canvas {
        id: canvas
        objectName: "spinnerArc"
        anchors.fill: parent
        readonly property real phase: loop.value
        onPhaseChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - root.strokeWidth / 2
            if (r <= 0)
                return
            const start = phase * 2 * Math.PI - Math.PI / 2
            const sweep = (0.15 + 0.6 * (0.5 - 0.5 * Math.cos(phase * 2 * Math.PI))) * 2 * Math.PI
            ctx.lineWidth = root.strokeWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = root.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, start, start + sweep, false)
            ctx.stroke()
        }
    }
}

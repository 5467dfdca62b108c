import QtQuick
import Quillmere

// An indeterminate ring spinner, stroke 2 unless told, in a size x size box.
Item {
    id: spinner
    property real size: 16
    property color color: QmDt.textTertiary
    property real stroke: 2
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = spinner.color
            ctx.lineWidth = spinner.stroke
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - spinner.stroke / 2, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: spinner.visible && AnimationPolicy.motionAllowed }
    }
    onColorChanged: ring.requestPaint()
    onStrokeChanged: ring.requestPaint()
}

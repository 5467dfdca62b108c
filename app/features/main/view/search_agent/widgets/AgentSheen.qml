import QtQuick
import Quillmere

// A light band that sweeps across its box from left to right, over and over: a
// diagonal of clear white, white at 10% and clear white again, shifted by (2t - 1)
// widths at progress t, so at rest (t = 0) it lies outside the box. 1600 ms a sweep,
// 30 frames a second, at most 120 s of running, only while it can be seen.
GatedLoop {
    id: loop
    objectName: "agent_sheen"
    period: 1600
    reverse: false
    frameRate: 30
    budget: 120000
    restValue: 0
    clip: true

    Rectangle {
        objectName: "agent_sheen_band"
        // Drawn wider and taller than the box, turned so its gradient runs from the
        // top left to the bottom right.
        width: loop.width * 1.5
        height: loop.height * 2
        x: (2 * loop.value - 1) * loop.width - loop.width * 0.25
        y: -loop.height * 0.5
        rotation: 30
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.10) }
            GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
}

import QtQuick

// The seek bar of the reel on screen: a 3 px track, the played part and an 8 px knob
// in a 40 px touch area; a tap or a drag asks for the touched share of the video.
Item {
    id: bar
    property real positionMs: 0
    property real durationMs: 0
    readonly property real played: durationMs > 0 ? Math.max(0, Math.min(1, positionMs / durationMs)) : 0
    signal seek(real ms)
    // A horizontal drag (not a tap) begins and ends.
    signal dragStarted()
    signal dragEnded()
    height: 40
    Rectangle {
        id: track
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 3
        radius: 1.5
        color: Qt.rgba(1, 1, 1, 0.3)
        Rectangle { width: parent.width * bar.played; height: parent.height; radius: 1.5; color: "white" }
    }
    Rectangle {
        x: track.width * bar.played - 4
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: "white"
    }
    MouseArea {
        id: touch
        objectName: "reelSeekTouch"
        anchors.fill: parent
        property real pressX: 0
        property bool dragging: false
        function target(mx) { return Math.round(Math.max(0, Math.min(1, mx / Math.max(1, width))) * bar.durationMs) }
        onPressed: mouse => { pressX = mouse.x; dragging = false }
        onPositionChanged: mouse => {
            if (!pressed)
                return
            if (!dragging && Math.abs(mouse.x - pressX) >= Qt.styleHints.startDragDistance) {
                dragging = true
                bar.dragStarted()
            }
            if (dragging)
                bar.seek(target(mouse.x))
        }
        onReleased: mouse => {
            if (dragging) {
                bar.seek(target(mouse.x))
                dragging = false
                bar.dragEnded()
            } else {
                bar.seek(target(mouse.x))
            }
        }
        onCanceled: if (dragging) { dragging = false; bar.dragEnded() }
    }
}

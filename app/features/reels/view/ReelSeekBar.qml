import QtQuick

// The seek bar of the reel on screen: a 3 px track, the played part and an 8 px knob
// in a 40 px touch area; a tap or a drag asks for the touched share of the video.
Item {
    id: bar
    property real positionMs: 0
    property real durationMs: 0
    readonly property real played: durationMs > 0 ? Math.max(0, Math.min(1, positionMs / durationMs)) : 0
    signal seek(real ms)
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
        anchors.fill: parent
        function target(mx) { return Math.round(Math.max(0, Math.min(1, mx / Math.max(1, width))) * bar.durationMs) }
        onClicked: mouse => bar.seek(target(mouse.x))
        onPositionChanged: mouse => { if (pressed) bar.seek(target(mouse.x)) }
    }
}

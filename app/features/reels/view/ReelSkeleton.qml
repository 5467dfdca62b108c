pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A placeholder reel page while the first reels load: the action column and the
// creator and caption lines as shapes under a sweeping shimmer.
Rectangle {
    id: skeleton
    property bool light: false
    readonly property color shape: light ? "#9E9E9E" : "white"
    color: light ? AppTheme.solidBackgroundColor : "black"
    clip: true

    Column {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 120
        spacing: 24
        Repeater {
            model: 3
            Rectangle { width: 50; height: 50; radius: 25; color: skeleton.shape; opacity: 0.35 }
        }
    }
    Column {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        spacing: 12
        Row {
            spacing: 12
            Rectangle { width: 40; height: 40; radius: 20; color: skeleton.shape; opacity: 0.35 }
            Rectangle { width: 120; height: 16; radius: 4; color: skeleton.shape; opacity: 0.35; anchors.verticalCenter: parent.verticalCenter }
        }
        // The two text bars: 12 below the name row, 8 between them.
        Column {
            objectName: "reelSkeletonBars"
            spacing: 8
            Rectangle { width: 250; height: 14; radius: 4; color: skeleton.shape; opacity: 0.35 }
            Rectangle { width: 200; height: 14; radius: 4; color: skeleton.shape; opacity: 0.35 }
        }
    }
    Rectangle {
        id: shine
        width: parent.width * 0.6
        height: parent.height
        rotation: 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: skeleton.light ? Qt.rgba(1, 1, 1, 0.5) : Qt.rgba(1, 1, 1, 0.08) }
            GradientStop { position: 1; color: "transparent" }
        }
        NumberAnimation on x {
            from: -shine.width
            to: skeleton.width
            duration: 1400
            loops: Animation.Infinite
            running: shine.visible && AnimationPolicy.motionAllowed
        }
    }
}

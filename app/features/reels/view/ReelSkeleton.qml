pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A placeholder reel page while the first reels load: the action column and the
// creator and caption lines as shapes under a shimmer that sweeps from its base
// colour to its highlight colour (light chrome: pale grey to almost white over
// mid-grey shapes; dark chrome: near-black grey to dark grey over white shapes).
// As with any shimmer, the shapes give the band its outline and show in the band's
// colours; they are also drawn still in the base colour beneath it, which is what
// shows where Qt Quick draws in software and the band's mask draws nothing.
Rectangle {
    id: skeleton
    objectName: "reelSkeleton"
    property bool light: false
    readonly property color baseColor: light ? "#E0E0E0" : "#212121"
    readonly property color highlightColor: light ? "#F5F5F5" : "#424242"
    readonly property color shapeColor: light ? "#9E9E9E" : "white"
    color: light ? AppTheme.solidBackgroundColor : "black"
    clip: true

    // The placeholder shapes in one colour.
    component Shapes: Item {
        id: shapes
        property color fill: "white"
        // Three round buttons at the right, each followed by a gap of 24.
        Column {
            objectName: "reelSkeletonActions"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 120
            bottomPadding: 24
            spacing: 24
            Repeater {
                model: 3
                Rectangle { width: 50; height: 50; radius: 25; color: shapes.fill }
            }
        }
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 80
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40
            spacing: 12
            Row {
                spacing: 12
                Rectangle { width: 40; height: 40; radius: 20; color: shapes.fill }
                Rectangle { width: 120; height: 16; radius: 4; color: shapes.fill; anchors.verticalCenter: parent.verticalCenter }
            }
            // The two text bars: 12 below the name row, 8 between them.
            Column {
                objectName: "reelSkeletonBars"
                spacing: 8
                Rectangle { width: 250; height: 14; radius: 4; color: shapes.fill }
                Rectangle { width: 200; height: 14; radius: 4; color: shapes.fill }
            }
        }
    }

    Shapes {
        objectName: "reelSkeletonBase"
        anchors.fill: parent
        fill: skeleton.baseColor
    }
    GatedShimmer {
        objectName: "reelSkeletonShimmer"
        anchors.fill: parent
        visible: skeleton.visible && GraphicsInfo.api !== GraphicsInfo.Software
        baseColor: skeleton.baseColor
        highlightColor: skeleton.highlightColor
        Shapes {
            width: skeleton.width
            height: skeleton.height
            fill: skeleton.shapeColor
        }
    }
}

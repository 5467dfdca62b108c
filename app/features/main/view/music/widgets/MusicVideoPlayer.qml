import QtQuick
import QtMultimedia
import Quillmere

// The music video of the playing track: silent and looping, following the song.
// Placeholders when there is no video, when it failed and while it loads.
Item {
    id: view
    objectName: "musicVideoPlayer"
    property alias videoUrl: sync.videoUrl
    // The view that holds the player is the one on screen.
    property alias active: sync.active
    readonly property alias sync: sync

    MusicVideoSync {
        id: sync
        followPlayer: true
        videoSink: output.videoSink
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: sync.display === "video"
        VideoOutput {
            id: output
            objectName: "musicVideoOutput"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
        }
    }

    Column {
        objectName: "musicVideoPlaceholder"
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 0
        visible: sync.display !== "video"
        QmFaIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: sync.display !== "loading"
            text: sync.display === "failed" ? "\uf06a" : "\uf4e2"
            size: 64
            color: QmDt.textTertiary
        }
        QmSpinner {
            objectName: "musicVideoLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: sync.display === "loading"
            running: visible
            width: 64
            height: 64
            strokeWidth: 3
            color: QmDt.textTertiary
        }
        Item { width: 1; height: 16 }
        QmDtText {
            objectName: "musicVideoTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 16
            font.weight: 500
            color: QmDt.textSecondary
            text: sync.display === "none" ? "No video available"
                  : sync.display === "failed" ? "Video unavailable" : "Loading video..."
        }
        Item { width: 1; height: 8; visible: subtitle.visible }
        QmDtText {
            id: subtitle
            objectName: "musicVideoSubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: sync.display === "none" || sync.display === "failed"
            font.pixelSize: 12
            color: QmDt.textTertiary
            text: sync.display === "none" ? "This track doesn't have a music video"
                  : (sync.errorText.length > 0 ? sync.errorText : "Failed to load video")
        }
    }
}

import QtQuick
import QtMultimedia
import Quillmere

// The music video of the current track, muted and looping, following the audio: it
// plays only while the audio plays and seeks to the audio when they drift apart by
// more than 300 ms.
Item {
    id: root
    readonly property var np: NowPlayingController

    MediaPlayer {
        id: video
        source: root.np.videoUrl
        loops: MediaPlayer.Infinite
        audioOutput: null
        videoOutput: output
        onErrorOccurred: failed.visible = true
    }
    VideoOutput { id: output; anchors.fill: parent }
    Text {
        id: failed
        objectName: "videoFailed"
        anchors.centerIn: parent
        visible: false
        text: "Failed to load video"
        font.family: QmDt.fontFamily
        font.pixelSize: 13
        color: QmDt.textSecondary
    }
    Connections {
        target: root.np
        function onPlaybackChanged() { root.follow() }
        function onPositionChanged() {
            // The player's 64-bit position has no declared QML type in Qt 6.4.
            // qmllint disable type
            if (Math.abs(video.position - root.np.positionMs) > 300 && video.seekable)
                video.position = root.np.positionMs
            // qmllint enable type
        }
    }
    function follow() {
        if (root.np.isPlaying)
            video.play()
        else
            video.pause()
    }
    Component.onCompleted: follow()
}

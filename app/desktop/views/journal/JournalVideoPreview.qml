import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quillmere

// The attached video of the composer, full screen: black, the video at its own aspect
// ratio (16:9 until the player knows it) playing in a loop once ready, a spinner
// until then (and for good when it cannot play). A click on the video pauses or plays
// it; the close button (or Escape) closes the page, and the player goes with it.
Popup {
    id: page
    property string path: ""

    objectName: "journalVideoPreview"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "black" }

    function show(localPath) {
        path = localPath
        open()
    }
    onClosed: player.stop()

    // The player holds the file only while the page is open: closing it lets the
    // media go.
    MediaPlayer {
        id: player
        objectName: "journalVideoPreviewPlayer"
        source: page.opened && page.path.length > 0 ? "file://" + page.path : ""
        loops: MediaPlayer.Infinite
        videoOutput: output
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.LoadedMedia) play()
    }
    VideoOutput {
        id: output
        objectName: "journalVideoPreviewPicture"
        readonly property real ratio: {
            const size = player.metaData.value(MediaMetaData.Resolution)
            return size && size.width > 0 && size.height > 0 ? size.width / size.height : 16 / 9
        }
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height * ratio)
        height: width / ratio
        fillMode: VideoOutput.PreserveAspectFit
        // A tap on the picture plays or pauses it, and stays in the preview (a tap
        // handler here would hand it to what is under the preview too).
        MouseArea {
            anchors.fill: parent
            onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
        }
    }
    QmLoading {
        objectName: "journalVideoPreviewSpinner"
        anchors.centerIn: parent
        visible: player.playbackState === MediaPlayer.StoppedState
        size: 28
        color: "#FFFFFF"
    }
    QmIconButton {
        objectName: "journalVideoPreviewClose"
        anchors { right: parent.right; top: parent.top; margins: 16 }
        icon: "\uf00d"
        tooltip: "Close"
        onTapped: page.close()
    }
}

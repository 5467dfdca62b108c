import QtQuick
import QtMultimedia
import Quillmere

// The video of a card: a 16:9 still in a rounded frame (at most 400 high) that turns
// into a silent, looping video while the card is on screen, with a mute chip. A tap
// opens the video and hands its player over.
Item {
    id: thumb
    property bool active: false
    property string postId: ""
    property string videoUrl: ""
    property string stillUrl: ""
    property real visibleShare: 0
    readonly property FeedVideoThumbnail state_: video
    // The thumbnail's player (or none) and where it was, for the full-screen video.
    signal tapped(var player, real position)

    height: active ? Math.min(400, width * 9 / 16) : 0
    onVisibleShareChanged: if (active) video.onVisibilityChanged(visibleShare)
    // A card laid out on screen from the start reports no change: its first share.
    Component.onCompleted: if (active && visibleShare > 0) video.onVisibilityChanged(visibleShare)

    FeedVideoThumbnail {
        id: video
        videoUrl: thumb.active ? thumb.videoUrl : ""
        videoOutput: output
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        clip: true
        color: AppTheme.cardColor
        border.width: 0.5
        border.color: AppTheme.cardBorderColor
        visible: thumb.active
        Image {
            objectName: "feedVideoStill"
            anchors.fill: parent
            source: thumb.stillUrl
            sourceSize.width: thumb.width > 0 ? Math.ceil(thumb.width) : 720
            sourceSize.height: thumb.height > 0 ? Math.ceil(thumb.height) : 405
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: thumb.stillUrl.length > 0
        }
        VideoOutput {
            id: output
            objectName: "feedVideoOutput"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
            visible: video.initialized
        }
        QmTapArea {
            objectName: "feedVideoOpen"
            anchors.fill: parent
            name: "Play the video"
            ringColor: "white"
            ringRadius: 0
            onTapped: {
                const position = video.handOff()
                thumb.tapped(video.currentPlayer(), position)
            }
        }
        Rectangle {
            objectName: "feedVideoMute"
            x: 10; y: parent.height - height - 10
            width: 30; height: 30; radius: 15
            color: Qt.rgba(0, 0, 0, 0.55)
            QmFaIcon { anchors.centerIn: parent; text: video.muted ? "\uf6a9" : "\uf028"; size: 13; color: "white" }
            QmTapArea {
                objectName: "feedVideoMuteTap"
                anchors.fill: parent
                name: video.muted ? "Unmute" : "Mute"
                ringColor: "white"
                ringRadius: width / 2
                onTapped: video.toggleMute()
            }
        }
    }
}

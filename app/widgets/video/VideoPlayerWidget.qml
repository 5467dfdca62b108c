import QtQuick
import QtMultimedia
import Quillmere

// The inline video player: loads the source (a web address or a file path),
// starts it and shows it at its own aspect ratio with a thin progress strip along
// the bottom; a tap pauses or resumes. A spinner shows while it loads and a plain
// error view when the video cannot be opened.
//
//   VideoPlayerWidget { width: 320; source: "https://…/clip.mp4"; autoplay: true; looping: true }
Item {
    id: root
    objectName: "videoPlayer"

    property string source: ""
    property bool autoplay: true
    property bool looping: false
    readonly property alias player: player

    readonly property bool showsVideo: !player.failed && player.initialized && player.hasPlayer
    readonly property real shownAspect: showsVideo && player.aspectRatio > 0 ? player.aspectRatio : 16 / 9

    implicitWidth: 320
    implicitHeight: width / shownAspect

    VideoPlayerState {
        id: player
        objectName: "videoPlayerState"
        source: root.source
        autoplay: root.autoplay
        looping: root.looping
        videoOutput: output
    }

    // The video at its aspect ratio, centred in the player's box.
    Item {
        id: frame
        objectName: "videoPlayerFrame"
        readonly property real fitWidth: Math.min(root.width, root.height * root.shownAspect)
        width: fitWidth
        height: root.shownAspect > 0 ? fitWidth / root.shownAspect : 0
        anchors.centerIn: parent
        visible: root.showsVideo

        VideoOutput {
            id: output
            objectName: "videoPlayerOutput"
            anchors.fill: parent
            fillMode: VideoOutput.Stretch
        }

        MouseArea {
            objectName: "videoPlayerTapArea"
            anchors.fill: parent
            onClicked: player.togglePlayPause()
        }

        Rectangle {
            objectName: "videoPlayerPlayButton"
            anchors.centerIn: parent
            visible: !player.playing
            width: QmScale.sp(48) + 24
            height: width
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.3)
            QmIcon {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: size * 0.06
                size: QmScale.sp(48)
                color: AppTheme.textPrimary
                markup: '<path d="M7 4.5v15l12.5-7.5z"/>'
            }
        }

        Rectangle {
            objectName: "videoPlayerProgressStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: QmScale.h(4)
            color: AppTheme.dividerColor
            Rectangle {
                objectName: "videoPlayerProgressFill"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: parent.width * player.progress
                visible: player.durationMs >= 1
                color: "#FF42A5F5"
            }
        }
    }

    Rectangle {
        objectName: "videoPlayerError"
        anchors.fill: parent
        visible: player.failed
        color: "black"
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 8
            QmIcon {
                objectName: "videoPlayerErrorIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                size: QmScale.sp(48)
                color: "#FFF44336"
                markup: '<circle cx="12" cy="12" r="10"/><path d="M12 7.5v5.5"/><path d="M12 16.5h.01"/>'
            }
            Text {
                objectName: "videoPlayerErrorTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Failed to load video"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(16)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "videoPlayerErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: player.errorText
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }

    Rectangle {
        objectName: "videoPlayerLoading"
        anchors.fill: parent
        visible: !player.failed && !root.showsVideo
        color: "black"
        QmSpinner {
            objectName: "videoPlayerSpinner"
            anchors.centerIn: parent
            color: AppTheme.textPrimary
            running: parent.visible
        }
    }
}

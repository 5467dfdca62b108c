pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import Quillmere

// The post's media on the social post sheet: the picture, the video's poster while
// its file syncs, a music card, or a placeholder while the media is being made
// ("Preview unavailable" once it no longer is).
Item {
    id: media

    property SocialPostApprovalSheetModel controller: null
    readonly property string kind: controller !== null ? controller.previewKind : "placeholder"
    // The sheet's own player (a QMediaPlayer, which QML's MediaPlayer derives from).
    readonly property var player: controller !== null ? controller.videoPlayer : null
    readonly property bool showsVideo: kind === "video" && player !== null && controller.videoReady
    readonly property real screenHeight: Window.window ? Window.window.height : 800

    implicitHeight: holder.height
    height: implicitHeight

    Rectangle {
        id: holder
        width: media.width
        // A picture takes its own proportions (from its size, not the painted one, which
        // follows this height), at most 45 % of the window's height.
        height: media.kind === "image"
                ? (picture.status === Image.Ready && picture.implicitWidth > 0
                   ? Math.min(Math.round(media.width * picture.implicitHeight / picture.implicitWidth),
                              Math.round(0.45 * media.screenHeight)) : 200)
              : media.kind === "music" ? 96 : Math.round(media.width * 9 / 16)
        radius: 16
        clip: true
        color: SheetKit.card
        border.width: 1
        border.color: SheetKit.divider

        Image {
            id: picture
            objectName: "review_media_picture"
            anchors.fill: parent
            visible: media.kind === "image" || media.kind === "thumbnail"
            source: media.kind === "image" ? media.controller.mediaUrl
                  : media.kind === "thumbnail" ? media.controller.thumbnailUrl : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
        }
        QmSpinner {
            objectName: "review_media_loading"
            visible: media.kind === "image" && picture.status === Image.Loading
            running: visible
            anchors.centerIn: parent
            width: 22
            height: 22
            strokeWidth: 2.5
            color: AppTheme.textSecondary
        }
        // A picture that did not load: say so and offer to fetch it again.
        Column {
            objectName: "review_media_failed"
            visible: media.kind === "image" && picture.status === Image.Error
            anchors.centerIn: parent
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uf03e"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 24
                color: AppTheme.textSecondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Couldn't load the picture"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
            SocialPostTextButton {
                objectName: "review_media_retry"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Try again"
                icon: "\uf01e"
                onClicked: {
                    const address = picture.source
                    picture.source = ""
                    picture.source = address
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: media.kind === "thumbnail"
            color: Qt.rgba(0, 0, 0, 0.28)
            Text {
                anchors.centerIn: parent
                text: "\uf04b"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 24
                color: "white"
            }
            Text {
                objectName: "review_media_syncing"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Video file still syncing. Showing latest thumbnail."
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: "white"
            }
        }
        // The video post plays in place once its player has loaded the file; a tap
        // plays or pauses it.
        Rectangle {
            anchors.fill: parent
            visible: media.showsVideo
            color: "black"
        }
        VideoOutput {
            id: videoOut
            objectName: "review_media_video"
            anchors.fill: parent
            visible: media.showsVideo
            fillMode: VideoOutput.PreserveAspectFit
        }
        Binding {
            target: media.player
            property: "videoOutput"
            value: videoOut
            when: media.player !== null
        }
        MouseArea {
            objectName: "review_media_video_area"
            anchors.fill: parent
            enabled: media.showsVideo
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (media.player.playbackState === MediaPlayer.PlayingState)
                    media.player.pause()
                else
                    media.player.play()
            }
        }
        Rectangle {
            objectName: "review_media_play"
            anchors.centerIn: parent
            visible: media.showsVideo && media.player.playbackState !== MediaPlayer.PlayingState
            width: 56
            height: 56
            radius: 28
            color: Qt.rgba(0, 0, 0, 0.45)
            Text {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                text: "\uf04b"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 22
                color: "white"
            }
        }
        Column {
            anchors.centerIn: parent
            spacing: 8
            visible: (media.kind === "video" && !media.showsVideo) || media.kind === "placeholder"
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: media.kind === "video" ? "\uf03d" : "\uf03e"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 26
                color: AppTheme.textHint
            }
            Text {
                objectName: "review_media_placeholder"
                anchors.horizontalCenter: parent.horizontalCenter
                text: media.kind === "video" ? "Loading video…"
                    : media.controller !== null ? media.controller.placeholderLabel : ""
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            spacing: 14
            visible: media.kind === "music"
            Rectangle {
                width: 64
                height: 64
                radius: 12
                color: SheetKit.withAlpha(SheetKit.accent, 0.18)
                clip: true
                Image {
                    anchors.fill: parent
                    source: media.kind === "music" && media.controller.thumbnailUrl.length > 0
                            ? media.controller.thumbnailUrl : ""
                    fillMode: Image.PreserveAspectCrop
                }
                Text {
                    anchors.centerIn: parent
                    text: "\uf001"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 22
                    color: SheetKit.accent
                }
            }
            Text {
                objectName: "review_media_music"
                anchors.verticalCenter: parent.verticalCenter
                text: "Generated music"
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
        }
    }
}

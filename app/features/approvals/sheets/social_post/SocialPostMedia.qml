pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import Quillmere

// The post's media on the social post sheet: the picture (a tap shows it full screen),
// a strip of a carousel's slides, the video's poster while its file syncs, a music card,
// or a placeholder while the media is being made ("Preview unavailable" once it no
// longer is).
Item {
    id: media

    property SocialPostApprovalSheetModel controller: null
    readonly property string kind: controller !== null ? controller.previewKind : "placeholder"
    // The sheet's own player (a QMediaPlayer, which QML's MediaPlayer derives from).
    readonly property var player: controller !== null ? controller.videoPlayer : null
    readonly property bool showsVideo: kind === "video" && player !== null && controller.videoReady
    // The video's own size: from the file's description once loaded, else from its frames.
    readonly property size videoSize: {
        if (media.player !== null && media.player.metaData) {
            const found = media.player.metaData.value(MediaMetaData.Resolution)
            if (found && found.width > 0 && found.height > 0)
                return found
        }
        return Qt.size(videoOut.sourceRect.width, videoOut.sourceRect.height)
    }
    readonly property real screenHeight: Window.window ? Window.window.height : 800

    implicitHeight: media.kind === "carousel" ? strip.implicitHeight : holder.height
    height: implicitHeight

    // The full-screen viewer of the post's pictures, made afresh on each tap (from its
    // file: this Qt makes no bound component elsewhere than where it was declared).
    // It belongs to the window, not to the sheet; it goes once it has faded out after
    // closing, and at the latest when the sheet goes.
    property CarouselFullscreenViewer viewer: null
    function openViewer(urls, index) {
        if (media.viewer !== null && media.viewer.opened)
            return
        if (media.Window.window !== null) {
            const component = Qt.createComponent("../../../main/view/search_agent/widgets/images/CarouselFullscreenViewer.qml")
            const made = component.createObject(media.Window.window.contentItem, { owner: media }) as CarouselFullscreenViewer
            if (made !== null)
                made.faded.connect(() => made.destroy())
            media.viewer = made
        }
        if (media.viewer !== null)
            media.viewer.open(urls, index, media.controller.viewerReviewId)
    }
    Component.onDestruction: if (media.viewer !== null) media.viewer.destroy()

    // More than three slides: "Carousel (n images)" over a sideways row of 200 × 200
    // tiles; the slide being redone lies under a veil.
    Column {
        id: strip
        objectName: "review_carousel"
        visible: media.kind === "carousel"
        width: media.width
        spacing: 8
        Row {
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf24d"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "review_carousel_heading"
                anchors.verticalCenter: parent.verticalCenter
                text: "Carousel (" + strip.urls.length + " images)"
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
        }
        readonly property var urls: media.controller !== null && media.kind === "carousel" ? media.controller.carouselUrls : []
        ListView {
            objectName: "review_carousel_strip"
            width: parent.width
            height: 200
            orientation: ListView.Horizontal
            spacing: 10
            clip: true
            model: strip.urls
            delegate: Rectangle {
                id: tile
                required property int index
                required property string modelData
                objectName: "review_carousel_tile_" + index
                width: 200
                height: 200
                radius: 12
                color: SheetKit.card
                border.width: 1
                border.color: SheetKit.divider
                clip: true
                Image {
                    id: slide
                    anchors.fill: parent
                    anchors.margins: 1
                    source: tile.modelData
                    sourceSize.width: 400
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                QmSpinner {
                    visible: slide.status === Image.Loading
                    running: visible
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    strokeWidth: 2.5
                    color: AppTheme.textSecondary
                }
                Text {
                    visible: slide.status === Image.Error
                    anchors.centerIn: parent
                    text: "\uf03e"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 22
                    color: AppTheme.textHint
                }
                Rectangle {
                    objectName: "review_carousel_regenerating_" + tile.index
                    anchors.fill: parent
                    visible: media.controller !== null && media.controller.regenSlot === tile.index
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        QmSpinner {
                            anchors.horizontalCenter: parent.horizontalCenter
                            running: parent.parent.visible
                            width: 20
                            height: 20
                            strokeWidth: 2.5
                            color: "white"
                        }
                        Text {
                            text: "Regenerating…"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: media.openViewer(strip.urls, tile.index)
                }
            }
        }
    }

    Rectangle {
        id: holder
        visible: media.kind !== "carousel"
        width: media.width
        // A picture takes its own proportions (from its size, not the painted one, which
        // follows this height), at most 45 % of the window's height; a playing video its
        // own, held between 1:2 and 2:1, no taller either; a video still loading and a syncing poster have
        // fixed heights; the placeholder is 16:9, at most 46 % of the window's height.
        height: media.kind === "image"
                ? (picture.status === Image.Ready && picture.implicitWidth > 0
                   ? Math.min(Math.round(media.width * picture.implicitHeight / picture.implicitWidth),
                              Math.round(0.45 * media.screenHeight)) : 200)
              : media.kind === "music" ? (musicCard.item ? (musicCard.item as Item).implicitHeight : 0)
              : media.kind === "video" && !media.showsVideo ? 200
              : media.kind === "thumbnail" ? 220
              : media.kind === "placeholder" ? Math.min(Math.round(media.width * 9 / 16), Math.round(0.46 * media.screenHeight))
              : Math.min(Math.round(media.width / (media.controller !== null
                                                   ? media.controller.videoAspect(media.videoSize.width, media.videoSize.height)
                                                   : 16 / 9)),
                         Math.round(0.45 * media.screenHeight))
        radius: 16
        clip: true
        // The placeholder is a faint wash of the text colour.
        color: media.kind === "placeholder" ? SheetKit.withAlpha(AppTheme.textPrimary, 0.04)
             : media.kind === "music" ? "transparent"
             : media.kind === "thumbnail" ? AppTheme.cardColorElevated : SheetKit.card
        border.width: media.kind === "music" ? 0 : 1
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
            MouseArea {
                objectName: "review_media_picture_area"
                anchors.fill: parent
                enabled: media.kind === "image" && picture.status === Image.Ready
                cursorShape: Qt.PointingHandCursor
                onClicked: media.openViewer(media.controller.viewerUrls, 0)
            }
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
        // A video whose file is still syncing shows its latest poster under a veil, with
        // a play badge and a dark label along the bottom; it does nothing when tapped.
        Rectangle {
            anchors.fill: parent
            visible: media.kind === "thumbnail"
            color: Qt.rgba(0, 0, 0, 0.28)
            Rectangle {
                objectName: "review_media_syncing_badge"
                anchors.centerIn: parent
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
            Rectangle {
                objectName: "review_media_syncing_label"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: syncingText.implicitHeight + 16
                color: Qt.rgba(0, 0, 0, 0.55)
                Text {
                    id: syncingText
                    objectName: "review_media_syncing"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Video file still syncing. Showing latest thumbnail."
                    textFormat: Text.PlainText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: "white"
                }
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
        // While the media is being made a sheen sweeps over the placeholder.
        AgentSheen {
            objectName: "review_media_sheen"
            anchors.fill: parent
            visible: media.kind === "placeholder" && media.controller !== null && media.controller.mediaGenerating
        }
        Column {
            anchors.centerIn: parent
            spacing: 8
            visible: (media.kind === "video" && !media.showsVideo) || media.kind === "placeholder"
            readonly property bool generating: media.kind === "placeholder" && media.controller !== null
                                               && media.controller.mediaGenerating
            // A video camera while the video loads; a crossed-out picture once nothing is
            // being made (the glyph font has no such picture: a stroke crosses it); no
            // glyph while it is made.
            Item {
                objectName: "review_media_placeholder_icon"
                visible: !parent.generating
                anchors.horizontalCenter: parent.horizontalCenter
                width: glyph.implicitWidth
                height: glyph.implicitHeight
                Text {
                    id: glyph
                    text: media.kind === "video" ? "\uf03d" : "\uf03e"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 26
                    color: AppTheme.textHint
                }
                Rectangle {
                    objectName: "review_media_placeholder_cross"
                    visible: media.kind === "placeholder"
                    anchors.centerIn: parent
                    width: Math.hypot(parent.width, parent.height) + 4
                    height: 2.5
                    radius: 1.25
                    rotation: 45
                    color: AppTheme.textHint
                    border.width: 1
                    border.color: holder.color
                }
            }
            Text {
                objectName: "review_media_placeholder"
                anchors.horizontalCenter: parent.horizontalCenter
                text: media.kind === "video" ? "Loading video…"
                    : media.controller !== null ? media.controller.placeholderLabel : ""
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: parent.generating ? Font.DemiBold : Font.Normal
                color: AppTheme.textSecondary
            }
            QmSpinner {
                objectName: "review_media_video_loading"
                visible: media.kind === "video" && !media.showsVideo
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
                width: 18
                height: 18
                strokeWidth: 2.5
                color: AppTheme.textSecondary
            }
        }
        // A music post plays in the chat's music card: its one take, the post's title.
        Loader {
            id: musicCard
            objectName: "review_media_music"
            width: parent.width
            source: media.kind === "music" ? "../../../main/view/search_agent/widgets/media/AgentMusicCard.qml" : ""
            onLoaded: (musicCard.item as AgentMusicCard).attachment = Qt.binding(() => media.controller.musicAttachment)
        }
    }
}

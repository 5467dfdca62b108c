pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quillmere

// One reel page: the poster, the video once its player is ready (fading in so no
// black frame shows), the shade, the play sign after a tap pauses, the like, comment
// and share column, the creator row, the soundtrack chip and the caption, and the
// seek bar. Overlay colours are fixed: the page always sits on video.
Item {
    id: reel
    required property int index
    required property var modelData
    property ReelsFeedController controller
    property bool usePlaylist: false
    // The creator row was tapped (its "creator" map).
    signal openCreator(var creator)
    signal openComments(int index)
    signal openShare(int index)

    readonly property var creator: modelData && modelData.creator ? modelData.creator : ({})
    readonly property var engagement: modelData && modelData.engagement ? modelData.engagement : ({})
    readonly property bool current: controller !== null && controller.currentIndex === reel.index
    // Read again whenever a player changes.
    readonly property var playback: controller ? (controller.playbackRevision, controller.playbackOf(reel.index)) : ({})
    readonly property bool usable: playback.usable === true
    readonly property string caption: {
        const raw = modelData.title || modelData.scene_text || ""
        return controller ? controller.decodeText(raw) : raw
    }
    readonly property bool longCaption: caption.length > 80
    readonly property string escapedCaption: caption.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                                                    .replace(/\n/g, "<br>")
    readonly property bool expanded: controller !== null && (controller.expanded, controller.isExpanded(reel.index))
    readonly property string creatorName: {
        const raw = creator.name || creator.id || "Anonymous"
        return controller ? controller.decodeText(raw) : raw
    }
    readonly property bool hasAudio: String(modelData.audioUrl || "") !== ""
    readonly property string followTarget: typeof creator.avatarId === "string" ? creator.avatarId : ""
    // The poster's address, signed storage addresses cleaned ("" shows black).
    readonly property string poster: controller ? controller.posterUrl(modelData.thumbnail_url || "") : ""
    // The soundtrack's title as it came; only a missing one reads "Listen to Audio".
    readonly property string audioTitle: modelData.audioTitle === undefined || modelData.audioTitle === null
                                         ? "Listen to Audio" : String(modelData.audioTitle)
    clip: true

    Rectangle { anchors.fill: parent; color: "black" }
    Image {
        objectName: "reelPoster"
        anchors.fill: parent
        source: reel.poster
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize.width: Math.max(360, Math.min(960, Math.round(width * Screen.devicePixelRatio)))
        sourceSize.height: Math.max(640, Math.min(1600, Math.round(height * Screen.devicePixelRatio)))
    }
    // Qt Quick drawing in software (no OpenGL) cannot show a VideoOutput's picture: the
    // page paints the frames itself there.
    readonly property bool softwareScene: GraphicsInfo.api === GraphicsInfo.Software
    readonly property Item screen: softwareScene ? surface : video
    VideoOutput {
        id: video
        objectName: "reelVideo"
        anchors.fill: parent
        visible: !reel.softwareScene
        fillMode: VideoOutput.PreserveAspectCrop
        opacity: reel.usable ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 80 } }
    }
    ReelVideoSurface {
        id: surface
        objectName: "reelVideoSurface"
        anchors.fill: parent
        visible: reel.softwareScene
        opacity: reel.usable && hasFrame ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 80 } }
    }
    Component.onCompleted: if (controller) controller.attachVideoOutput(reel.index, reel.screen)
    onUsableChanged: if (controller && usable) controller.attachVideoOutput(reel.index, reel.screen)
    // The player lets go of the video while it is still whole: the pool keeps players
    // longer than the list keeps its pages.
    Component.onDestruction: if (controller) controller.releaseVideoOutput(reel.screen)

    QmSpinner {
        objectName: "reelSpinner"
        anchors.centerIn: parent
        width: 40
        height: 40
        strokeWidth: 2
        color: Qt.rgba(1, 1, 1, 0.72)
        running: visible
        visible: !reel.usable && reel.poster === ""
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.3) }
            GradientStop { position: 0.5; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
        }
    }
    // A click, Enter or Space plays or pauses the video.
    QmTapArea {
        objectName: "reelTapArea"
        anchors.fill: parent
        cursorShape: Qt.ArrowCursor
        name: reel.playback.playing ? "Pause" : "Play"
        description: reel.caption
        ringColor: "white"
        ringRadius: 0
        onTapped: if (reel.controller) reel.controller.togglePlayback(reel.index)
    }
    Rectangle {
        objectName: "reelPlayIndicator"
        anchors.centerIn: parent
        width: 104
        height: 104
        radius: 52
        color: Qt.rgba(0, 0, 0, 0.6)
        visible: reel.usable && reel.current
        opacity: reel.controller && reel.controller.playIndicator && !reel.playback.playing ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        QmFaIcon { anchors.centerIn: parent; size: 64; color: "white"; text: reel.playback.playing ? "\uf04c" : "\uf04b" }
    }

    Column {
        objectName: "reelActions"
        anchors.right: parent.right
        anchors.rightMargin: 17
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 180
        spacing: 24
        ReelActionButton {
            objectName: "reelLike"
            name: reel.modelData.is_liked === true ? "Unlike" : "Like"
            glyph: "\uf004"
            solid: reel.modelData.is_liked === true
            tint: reel.modelData.is_liked === true ? "#FF3B30" : "white"
            label: reel.controller ? reel.controller.formatCount(reel.engagement.likes || 0) : ""
            onTapped: if (reel.controller) reel.controller.like(reel.index)
        }
        ReelActionButton {
            objectName: "reelComment"
            name: "Comments"
            glyph: "\uf075"
            label: reel.controller ? reel.controller.formatCount(reel.engagement.comments || 0) : ""
            onTapped: reel.openComments(reel.index)
        }
        ReelActionButton {
            objectName: "reelShare"
            name: "Share"
            glyph: "\uf1d8"
            label: reel.controller ? reel.controller.formatCount(reel.engagement.shares || 0) : ""
            onTapped: reel.openShare(reel.index)
        }
    }

    Column {
        objectName: "reelInfo"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 80
        anchors.bottom: parent.bottom
        anchors.bottomMargin: reel.usePlaylist ? 36 : 73
        spacing: 0
        Row {
            objectName: "reelCreatorRow"
            spacing: 8
            Rectangle {
                width: 40
                height: 40
                radius: 20
                color: "#333333"
                QmRoundImage {
                    anchors.fill: parent
                    visible: (reel.creator.avatar_url || "") !== ""
                    source: reel.creator.avatar_url || ""
                }
                QmFaIcon {
                    objectName: "reelCreatorIcon"
                    anchors.centerIn: parent
                    visible: (reel.creator.avatar_url || "") === ""
                    text: "\uf007"
                    size: 24
                    color: Qt.rgba(1, 1, 1, 0.84)
                }
                QmTapArea {
                    objectName: "reelCreatorPicture"
                    anchors.fill: parent
                    anchors.margins: -2
                    name: reel.creatorName.length > 0 ? reel.creatorName : "Creator"
                    description: "Open the profile"
                    ringColor: "white"
                    ringRadius: width / 2
                    onTapped: reel.openCreator(reel.creator)
                }
            }
            Text {
                objectName: "reelCreatorName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, reel.width - 180)
                text: reel.creatorName
                color: "white"
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: reel.openCreator(reel.creator)
                }
            }
        }
        Row {
            objectName: "reelAudioRow"
            visible: reel.hasAudio
            leftPadding: 45
            spacing: 8
            Rectangle {
                objectName: "reelAudioChip"
                height: chipRow.implicitHeight + 8
                width: chipRow.implicitWidth + 16
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.38)
                border.width: 0.5
                border.color: Qt.rgba(1, 1, 1, 0.18)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf001"; size: 14; color: "white" }
                    ReelScrollingText {
                        objectName: "reelAudioTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: reel.controller ? reel.controller.decodeText(reel.audioTitle) : ""
                    }
                }
                QmTapArea {
                    objectName: "reelAudioChipTap"
                    anchors.fill: parent
                    name: "Play the sound"
                    description: reel.controller ? reel.controller.decodeText(reel.audioTitle) : ""
                    ringColor: "white"
                    ringRadius: 12
                    onTapped: if (reel.controller) reel.controller.playAudioTrack(reel.index)
                }
            }
            ReelFollowPill {
                objectName: "reelFollow"
                anchors.verticalCenter: parent.verticalCenter
                avatarId: reel.followTarget
                visible: reel.followTarget !== "" && reel.followTarget !== (reel.controller ? reel.controller.currentAvatarId : "")
            }
        }
        // The caption stands 4 below the rows above it.
        Item { width: 1; height: 4 }
        Text {
            objectName: "reelCaption"
            width: parent.width
            visible: reel.caption.length > 0
            // A long caption, collapsed, ends in a softer " ..." that tells it opens.
            text: reel.longCaption && !reel.expanded
                  ? reel.escapedCaption + "<font color=\"#D6FFFFFF\"> ...</font>"
                  : reel.escapedCaption
            textFormat: Text.StyledText
            color: "white"
            font.pixelSize: 14
            font.bold: true
            font.italic: true
            wrapMode: Text.Wrap
            maximumLineCount: reel.expanded ? 1000 : 2
            elide: Text.ElideRight
            QmTapArea {
                objectName: "reelCaptionTap"
                anchors.fill: parent
                anchors.margins: -2
                enabled: reel.longCaption
                cursorShape: Qt.ArrowCursor
                name: reel.expanded ? "Show less" : "Show more"
                ringColor: "white"
                ringRadius: 4
                onTapped: if (reel.controller) reel.controller.toggleDescription(reel.index)
            }
        }
    }

    ReelSeekBar {
        objectName: "reelSeekBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: reel.usePlaylist ? 10 : 48
        visible: reel.usable && (reel.playback.durationMs || 0) >= 1
        positionMs: reel.playback.positionMs || 0
        durationMs: reel.playback.durationMs || 0
        onSeek: ms => { if (reel.controller) reel.controller.seekTo(reel.index, ms) }
        onDragStarted: if (reel.controller) reel.controller.seekDragStarted(reel.index)
        onDragEnded: if (reel.controller) reel.controller.seekDragEnded(reel.index)
    }
}

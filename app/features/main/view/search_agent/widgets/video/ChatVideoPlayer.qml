import QtQuick
import QtQuick.Controls
import Quillmere

// The chat's card for a video the agent made at a web address (or in the program's
// own storage): a 16:9 poster with a play badge, its length and the "AI Video"
// badge, the title, and, when it can be played, "Edit video", "Save" and "Publish".
// Tapping a playable poster opens the full-screen player.
//
// attachment is the media item's JSON (MediaAttachment.toJson); "Edit video" and
// "Publish" run in the card's state (ChatVideoCardState), which says while a publish runs.
Item {
    id: card
    property var attachment: ({})

    readonly property string address: attachment.url || ""
    readonly property string playUrl: MediaAddress.resolve(address)
    readonly property bool playable: playUrl.length > 0
    readonly property string thumbnail: attachment.thumbnail_url || ""
    readonly property bool hasCoverImage: MediaAddress.isDisplayableImage(thumbnail)
    readonly property string titleText: (attachment.title || "").trim()
    readonly property bool hasDuration: attachment.duration !== undefined && attachment.duration !== null
    readonly property bool publishing: videoState.publishing
    readonly property real cardWidth: Math.min(width, QmScale.w(300))

    objectName: "chatVideoPlayer"
    implicitWidth: QmScale.w(300)
    implicitHeight: panel.height

    MediaSaveAction { id: saving; objectName: "videoSaveAction" }
    ChatVideoCardState {
        id: videoState
        objectName: "videoCardState"
        attachment: card.attachment
        place: card
    }
    ThreadNotice { source: saving; owner: card }

    function openFullScreenVideo() {
        if (!card.playable)
            return
        fullScreen.setSource("FullScreenVideoPlayer.qml", {
            source: card.playUrl || card.address, title: card.titleText, thumbnail: card.thumbnail, visible: true
        })
    }

    // The full-screen page, made when it opens and released when it closes.
    Loader {
        id: fullScreen
        objectName: "fullScreenLoader"
    }
    Connections {
        target: fullScreen.item
        ignoreUnknownSignals: true
        function onClosed() { fullScreen.source = "" }
    }

    QmCardPanel {
        id: panel
        // The stage's cover under the card's rounded top corners.
        roundedClip: true
        width: card.cardWidth
        height: column.height + QmScale.w(12)

        Column {
            id: column
            width: parent.width
            spacing: QmScale.w(10)

            // The stage: cover or placeholder, shade, play badge, length, "AI Video".
            Item {
                id: stage
                objectName: "video_stage"
                width: parent.width
                height: width / (16 / 9)
                clip: true

                Rectangle {
                    objectName: "video_placeholder"
                    anchors.fill: parent
                    visible: !card.hasCoverImage || !cover.ready
                    color: QmTone.light ? "#ECECF1" : "#2A2A31"
                    radius: QmScale.w(14)
                    Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: parent.radius; color: parent.color }
                    // Under the play badge when there is one, else in the middle.
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.verticalCenter: card.playable ? undefined : parent.verticalCenter
                        anchors.bottom: card.playable ? parent.bottom : undefined
                        anchors.bottomMargin: QmScale.w(10)
                        spacing: card.playable ? QmScale.w(3) : QmScale.w(6)
                        QmFaIcon {
                            objectName: "video_placeholder_icon"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "\uf03d"
                            // Smaller under the play badge.
                            size: card.playable ? QmScale.sp(16) : QmScale.sp(26)
                            color: QmTone.cardSubtext
                        }
                        Text {
                            objectName: "video_placeholder_text"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Video Ready"
                            color: QmTone.cardSubtext
                            font.family: AppTheme.fontFamily
                            font.pixelSize: QmScale.sp(12)
                        }
                    }
                }
                QuietImage {
                    id: cover
                    objectName: "video_cover"
                    anchors.fill: parent
                    visible: card.hasCoverImage && ready
                    address: card.hasCoverImage ? MediaAddress.resolve(card.thumbnail) : ""
                    decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, card.cardWidth)
                    // Cut to the stage when decoded: drawn without scaling.
                    coverHeight: MediaAddress.decodeWidth(Screen.devicePixelRatio, stage.height)
                    fillMode: Image.PreserveAspectCrop
                }
                Rectangle {
                    objectName: "video_shade"
                    visible: card.hasCoverImage
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.5; color: "transparent" }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.5) }
                    }
                }
                Column {
                    objectName: "video_play_badge"
                    visible: card.playable
                    anchors.centerIn: parent
                    spacing: QmScale.w(4)
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: QmScale.w(52)
                        height: width
                        radius: width / 2
                        color: Qt.rgba(0, 0, 0, 0.45)
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.35)
                        QmFaIcon {
                            anchors.centerIn: parent
                            anchors.horizontalCenterOffset: QmScale.w(2)
                            text: "\uf04b"
                            size: QmScale.sp(18)
                            color: "#FFFFFF"
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Play"
                        color: card.hasCoverImage || !QmTone.light ? "#FFFFFF" : QmTone.cardText
                        style: card.hasCoverImage ? Text.Raised : Text.Normal
                        styleColor: Qt.rgba(0, 0, 0, 0.4)
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(11)
                        font.weight: Font.DemiBold
                    }
                }
                Rectangle {
                    objectName: "video_duration_badge"
                    visible: card.hasDuration
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: QmScale.w(8)
                    width: durationRow.implicitWidth + QmScale.w(12)
                    height: durationRow.implicitHeight + QmScale.w(6)
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.6)
                    Row {
                        id: durationRow
                        anchors.centerIn: parent
                        spacing: QmScale.w(4)
                        QmFaIcon { text: "\uf017"; size: QmScale.sp(10); color: "#FFFFFF"; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "video_duration"
                            text: card.hasDuration ? MediaAddress.clockText(Number(card.attachment.duration)) : ""
                            color: "#FFFFFF"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: QmScale.sp(11)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                Rectangle {
                    objectName: "video_ai_badge"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: QmScale.w(8)
                    width: aiRow.implicitWidth + QmScale.w(12)
                    height: aiRow.implicitHeight + QmScale.w(6)
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Row {
                        id: aiRow
                        anchors.centerIn: parent
                        spacing: QmScale.w(4)
                        QmFaIcon { objectName: "chat_video_ai_mark"; text: "\ue2ca"; size: QmScale.sp(10); color: "#FFD36E"; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: "AI Video"
                            color: "#FFFFFF"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: QmScale.sp(11)
                            font.weight: Font.DemiBold
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                MouseArea {
                    objectName: "video_stage_area"
                    anchors.fill: parent
                    enabled: card.playable
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: card.openFullScreenVideo()
                }
            }

            Text {
                objectName: "video_title"
                visible: card.titleText.length > 0
                x: QmScale.w(12)
                width: parent.width - 2 * QmScale.w(12)
                text: card.titleText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: QmTone.cardText
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
                font.weight: Font.DemiBold
            }

            Column {
                objectName: "video_actions"
                visible: card.playable
                x: QmScale.w(12)
                width: parent.width - 2 * QmScale.w(12)
                spacing: QmScale.w(8)
                Row {
                    width: parent.width
                    spacing: QmScale.w(8)
                    QmCardButton {
                        objectName: "video_edit"
                        width: (parent.width - parent.spacing) / 2
                        label: "Edit video"
                        icon: "\uf008"
                        action: function() { videoState.openVideoStudioEditor() }
                    }
                    QmCardButton {
                        objectName: "video_save"
                        width: (parent.width - parent.spacing) / 2
                        label: saving.busy ? "Saving\u2026" : "Save"
                        icon: "\uf019"
                        busy: saving.busy
                        action: function() { saving.save("video", card.attachment.title || "", card.playUrl) }
                    }
                }
                QmCardButton {
                    objectName: "video_publish"
                    width: parent.width
                    label: card.publishing ? "Publishing\u2026" : "Publish"
                    icon: "\uf135"
                    primary: true
                    busy: card.publishing
                    action: function() { videoState.publishVideo() }
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The editor card of one post draft: "Post n", the rewrite, save and remove actions,
// the text with its counter against 280, the media pill, and the strips of the
// draft's pictures and videos. Every action goes back to the post creator through a
// signal; the card changes only the text, and plays a video by itself.
Item {
    id: card
    objectName: "postComposerCard"

    required property PostDraft post
    required property int index
    required property int totalPosts

    signal removeRequested()
    signal regenerateRequested()
    signal addMediaRequested()
    signal saveRequested()
    signal removeImageRequested(int imageIndex)
    signal removeVideoRequested(int videoIndex)
    signal imageTapped(int imageIndex)

    property bool saving: false
    readonly property bool light: AppTheme.isLightMode
    readonly property var images: post ? post.images : []
    readonly property var videos: post ? post.videos : []
    readonly property bool regenerating: post ? post.isRegeneratingText : false
    readonly property bool generatingImage: post ? post.isGeneratingImage : false
    readonly property color themeLight: ["#4A9BD9", "#D4789C", "#D4944A"][Math.max(0, Math.min(2, AppTheme.colorTheme))]
    readonly property color themeDeep: ["#3874A3", "#9F5A75", "#946834"][Math.max(0, Math.min(2, AppTheme.colorTheme))]
    readonly property int textLength: post ? post.text.length : 0

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function mix(c, other, t) { return Qt.rgba(c.r + (other.r - c.r) * t, c.g + (other.g - c.g) * t, c.b + (other.b - c.b) * t, 1) }
    function save() {
        if (card.saving)
            return
        card.saving = true
        card.saveRequested()
        saveTimer.restart()
    }
    function counterText(n) { return n > 280 ? n + " / 280" : String(n) }

    implicitHeight: frame.height + QmScale.h(14)

    Timer {
        id: saveTimer
        interval: 500
        onTriggered: card.saving = false
    }
    PostVideoFrames { id: frameCache }

    // The theme's card shadow in light mode, its glass shadow in dark mode.
    readonly property var shadowSpec: card.light ? (AppTheme.cardShadow.length > 0 ? AppTheme.cardShadow[0] : null)
                                                 : AppTheme.glassShadow
    SoftShadow {
        objectName: "composerCardShadow"
        visible: card.shadowSpec !== null && card.shadowSpec !== undefined
        anchors.fill: frame
        radius: frame.radius
        color: card.shadowSpec ? card.shadowSpec.color : "transparent"
        offsetX: card.shadowSpec ? card.shadowSpec.offsetX : 0
        offsetY: card.shadowSpec ? card.shadowSpec.offsetY : 0
        blur: card.shadowSpec ? card.shadowSpec.blur : 0
    }

    Rectangle {
        id: frame
        objectName: "composerCardFrame"
        width: parent.width
        height: content.implicitHeight + QmScale.h(28)
        radius: QmScale.r(18)
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor

        Column {
            id: content
            x: QmScale.w(16)
            y: QmScale.h(14)
            width: parent.width - QmScale.w(32)
            spacing: 0

            // ---- header ----
            Item {
                width: parent.width
                height: QmScale.w(36)

                Rectangle {
                    id: pill
                    objectName: "postNumberPill"
                    anchors.verticalCenter: parent.verticalCenter
                    width: pillText.implicitWidth + QmScale.w(22)
                    height: QmScale.h(28)
                    radius: height / 2
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: card.themeDeep }
                        GradientStop { position: 1; color: card.mix(card.themeDeep, Qt.rgba(0, 0, 0, 1), 0.22) }
                    }
                    // A soft shadow of the pill's own colour.
                    SoftShadow {
                        objectName: "postNumberPillShadow"
                        z: -1
                        anchors.fill: parent
                        radius: pill.radius
                        offsetY: 2
                        blur: 8
                        color: card.withAlpha(card.themeDeep, 0.35)
                    }
                    Text {
                        id: pillText
                        objectName: "postNumberText"
                        anchors.centerIn: parent
                        text: "Post " + (card.index + 1)
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(13)
                        font.bold: true
                    }
                }

                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QmScale.w(8)

                    PostCircleAction {
                        objectName: "rewriteAction"
                        glyph: "\uf0d0"
                        tooltip: "Rewrite with AI"
                        tone: "accent"
                        enabled: !card.regenerating
                        glyphOpacity: card.regenerating ? 0.45 : 1
                        accentLight: card.themeLight
                        onTapped: card.regenerateRequested()
                    }
                    PostCircleAction {
                        objectName: "saveAction"
                        glyph: "\uf0c7"
                        tooltip: "Save draft"
                        enabled: !card.saving
                        busy: card.saving
                        busyColor: card.light ? "#157347" : "#4ADE80"
                        onTapped: card.save()
                    }
                    PostCircleAction {
                        objectName: "removeAction"
                        visible: card.totalPosts > 1
                        glyph: "\uf00d"
                        tooltip: "Remove this post"
                        tone: "danger"
                        onTapped: card.removeRequested()
                    }
                }
            }

            Item { width: 1; height: QmScale.h(12) }

            // ---- text ----
            Item {
                width: parent.width
                height: field.height
                GlassTextField {
                    id: field
                    objectName: "post_text_" + card.index
                    width: parent.width
                    minLines: 6
                    hintText: card.regenerating ? "Generating post text..." : "Write your social post..."
                    contentPadding: card.regenerating ? { left: QmScale.w(14), top: QmScale.h(46), right: QmScale.w(14), bottom: QmScale.h(14) } : undefined
                    text: card.post ? card.post.text : ""
                    onEdited: (value) => { if (card.post && card.post.text !== value) card.post.text = value }
                }
                Rectangle {
                    objectName: "rewriteOverlay"
                    visible: card.regenerating
                    anchors.fill: field
                    radius: QmScale.r(12)
                    color: card.light ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.25)
                    SoftShadow {
                        anchors.fill: writingPill
                        radius: writingPill.radius
                        color: Qt.rgba(0, 0, 0, card.light ? 0.08 : 0.3)
                        offsetY: 2
                        blur: 8
                    }
                    Rectangle {
                        id: writingPill
                        objectName: "rewritePill"
                        anchors.centerIn: parent
                        width: writingRow.implicitWidth + QmScale.w(24)
                        height: QmScale.h(30)
                        radius: height / 2
                        color: card.withAlpha(AppTheme.cardColor, 0.95)
                        border.width: 1
                        border.color: card.withAlpha(card.themeLight, card.light ? 0.3 : 0.45)
                        Row {
                            id: writingRow
                            anchors.centerIn: parent
                            spacing: QmScale.w(8)
                            BusyIndicator {
                                width: QmScale.w(16); height: width
                                running: card.regenerating
                                palette.dark: AppTheme.accentInk
                                palette.text: AppTheme.accentInk
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "rewriteOverlayText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Writing your post…"
                                color: AppTheme.accentInk
                                font.family: AppTheme.fontFamily
                                font.pixelSize: QmScale.sp(13)
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: QmScale.h(10) }

            // ---- action row ----
            Item {
                width: parent.width
                height: QmScale.h(34)
                Rectangle {
                    id: mediaPill
                    objectName: "mediaPill"
                    readonly property int count: card.images.length + card.videos.length
                    anchors.verticalCenter: parent.verticalCenter
                    width: mediaRow.implicitWidth + QmScale.w(24)
                    height: QmScale.h(32)
                    radius: height / 2
                    color: count > 0 ? Qt.rgba(0.3, 0.69, 0.31, 0.15) : AppTheme.cardColor
                    border.width: 1
                    border.color: count > 0 ? Qt.rgba(0.3, 0.69, 0.31, 0.4) : AppTheme.dividerColor
                    Row {
                        id: mediaRow
                        anchors.centerIn: parent
                        spacing: QmScale.w(6)
                        QmFaIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\uf030"
                            size: QmScale.w(15)
                            color: mediaPill.count > 0 ? "#81C784" : (card.light ? "#78787F" : "#9B9B9B")
                        }
                        Text {
                            objectName: "mediaCount"
                            visible: mediaPill.count > 0
                            anchors.verticalCenter: parent.verticalCenter
                            text: String(mediaPill.count)
                            color: "#81C784"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: QmScale.sp(13)
                            font.bold: true
                        }
                    }
                    QmTapArea {
                        objectName: "mediaPillArea"
                        anchors.fill: parent
                        name: "Add media"
                        ringRadius: height / 2
                        onTapped: card.addMediaRequested()
                    }
                }
                Text {
                    objectName: "charCounter"
                    visible: card.textLength > 0
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.counterText(card.textLength)
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(12)
                    font.weight: card.textLength > 280 ? Font.Bold : Font.Medium
                    color: card.textLength > 280 ? (card.light ? "#9A6700" : "#E0A93C") : (card.light ? "#78787F" : "#9B9B9B")
                }
            }

            // ---- pictures ----
            Item { width: 1; height: QmScale.h(10); visible: pictures.visible }
            Column {
                id: pictures
                objectName: "pictureStrip"
                visible: card.images.length > 0 || card.generatingImage
                width: parent.width
                spacing: QmScale.h(6)
                Row {
                    spacing: QmScale.w(6)
                    QmFaIcon { text: "\uf302"; size: QmScale.w(12); color: card.light ? "#78787F" : "#9B9B9B" }
                    Text {
                        objectName: "pictureCaption"
                        text: card.generatingImage ? "Generating image..."
                                                   : card.images.length + " image" + (card.images.length >= 2 ? "s" : "")
                        color: card.light ? "#78787F" : "#9B9B9B"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(12)
                    }
                }
                ListView {
                    width: parent.width
                    height: QmScale.w(100)
                    orientation: ListView.Horizontal
                    spacing: QmScale.w(8)
                    clip: true
                    model: card.images.length + (card.generatingImage ? 1 : 0)
                    delegate: PostPictureTile {
                        required property int index
                        picture: index < card.images.length ? card.images[index] : null
                        number: index + 1
                        onRemove: card.removeImageRequested(index)
                        onOpen: card.imageTapped(index)
                    }
                }
            }

            // ---- videos ----
            Item { width: 1; height: QmScale.h(8); visible: videoStrip.visible }
            ListView {
                id: videoStrip
                objectName: "videoStrip"
                visible: card.videos.length > 0
                width: parent.width
                height: QmScale.w(100)
                orientation: ListView.Horizontal
                spacing: QmScale.w(8)
                clip: true
                model: card.videos
                delegate: PostVideoTile {
                    required property var modelData
                    required property int index
                    video: modelData
                    frames: frameCache
                    onRemove: card.removeVideoRequested(index)
                    onPlay: {
                        if (String(modelData.url).trim().length > 0) {
                            playerLoader.source = ""
                            playerLoader.setSource("PostVideoPlayerDialog.qml", { url: String(modelData.url).trim() })
                        }
                    }
                }
            }
        }
    }

    Loader { id: playerLoader }
}

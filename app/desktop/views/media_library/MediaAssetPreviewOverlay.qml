import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quillmere

// The full-size preview of one asset over the page: a dark layer (a tap closes), the
// stage, the top bar with the name, facts and buttons, the arrows, and the key hint.
Item {
    id: overlay
    objectName: "mediaPreviewOverlay"
    property MediaAssetPreviewModel preview: null
    readonly property bool shown: overlay.preview !== null

    visible: overlay.shown
    opacity: overlay.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 110 } }
    focus: overlay.shown
    onPreviewChanged: {
        if (overlay.preview) {
            overlay.preview.attachVideoOutput(video)
            overlay.preview.start()
            keys.forceActiveFocus()
        }
    }
    Connections {
        target: overlay.preview
        function onClosed() { overlay.preview = null }
        function onClaimKeyboard() {
            overlay.claimPending = true
            if (overlay.Window.window)
                overlay.Window.window.requestUpdate()
        }
    }
    // Taking the keyboard waits for the next frame, then asks only when the focus is
    // elsewhere (the audio slider, a button).
    property bool claimPending: false
    function claimNow() {
        if (overlay.shown && !keys.activeFocus)
            keys.forceActiveFocus()
    }
    Connections {
        target: overlay.Window.window
        enabled: overlay.claimPending
        function onAfterAnimating() {
            overlay.claimPending = false
            claimAfterFrame.start()
        }
    }
    // Once the frame begun is drawn (the next turn of the event loop).
    Timer {
        id: claimAfterFrame
        interval: 0
        onTriggered: overlay.claimNow()
    }

    // The see-through page's backdrop (black at 82 %), and over it the overlay's own
    // dark layer (black at 93 %); a tap on either closes it.
    Rectangle {
        objectName: "mediaPreviewBarrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.82)
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.93)
        MouseArea {
            objectName: "mediaPreviewBackdrop"
            anchors.fill: parent
            onClicked: overlay.preview.close()
        }
    }

    Item {
        id: keys
        objectName: "mediaPreviewKeys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: event => event.accepted = overlay.preview ? overlay.preview.key(event.key, event.isAutoRepeat) : false
    }

    // The stage.
    Item {
        id: stage
        objectName: "mediaPreviewStage"
        x: 72
        y: 64
        width: overlay.width - 144
        height: overlay.height - 64 - 96
        readonly property string kind: overlay.preview ? overlay.preview.stage : "none"
        MouseArea { anchors.fill: parent }

        QmLoading {
            anchors.centerIn: parent
            visible: stage.kind === "loading"
            size: 26
            color: "white"
        }
        Column {
            objectName: "mediaPreviewError"
            anchors.centerIn: parent
            visible: stage.kind === "error"
            spacing: 10
            QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; size: 34; color: "#e5484d"; text: "\uf06a" }
            QmDtText {
                objectName: "mediaPreviewErrorText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, implicitWidth)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                textStyle: "body"
                color: "white"
                text: overlay.preview ? overlay.preview.error : ""
            }
        }
        // A picture, zoomed and panned.
        Flickable {
            id: pictureView
            anchors.fill: parent
            visible: stage.kind === "image"
            clip: true
            contentWidth: width * (overlay.preview ? overlay.preview.zoom : 1)
            contentHeight: height * (overlay.preview ? overlay.preview.zoom : 1)
            Image {
                id: picture
                objectName: "mediaPreviewPicture"
                width: pictureView.contentWidth
                height: pictureView.contentHeight
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: stage.kind === "image" ? overlay.preview.fileUrl : ""
            }
            WheelHandler {
                onWheel: event => {
                    if (overlay.preview)
                        overlay.preview.zoom = overlay.preview.zoom * (event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)
                }
            }
        }
        Image {
            anchors.centerIn: parent
            visible: stage.kind === "image" && picture.status === Image.Loading && String(source).length > 0
            opacity: 0.35
            source: overlay.preview && stage.kind === "image" ? overlay.preview.thumbUrl : ""
        }
        QmLoading {
            objectName: "mediaPreviewPictureLoading"
            anchors.centerIn: parent
            visible: stage.kind === "image" && picture.status === Image.Loading
            size: 26
            color: "white"
        }
        Column {
            anchors.centerIn: parent
            visible: stage.kind === "image" && picture.status === Image.Error
            spacing: 8
            QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; size: 34; color: QmDt.textTertiary; text: "\uf03e" }
            QmDtText { textStyle: "body"; color: Qt.rgba(1, 1, 1, 0.7); text: "This image could not be decoded." }
        }
        // A video: preparing, starting, playing.
        Column {
            objectName: "mediaPreviewPreparing"
            anchors.centerIn: parent
            visible: stage.kind === "video" && overlay.preview.preparing
            spacing: 12
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: String(source).length > 0
                opacity: 0.5
                height: Math.min(420, implicitHeight)
                fillMode: Image.PreserveAspectFit
                source: overlay.preview && stage.kind === "video" ? overlay.preview.thumbUrl : ""
            }
            MediaThinBar { objectName: "mediaPreviewPreparingBar"; anchors.horizontalCenter: parent.horizontalCenter; width: 220; trackColor: Qt.rgba(1, 1, 1, 0.18); accessibleName: "Preparing the preview" }
            QmDtText { anchors.horizontalCenter: parent.horizontalCenter; textStyle: "body"; color: "white"; text: "Preparing a smooth preview…" }
            QmDtText {
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: "caption"
                color: Qt.rgba(1, 1, 1, 0.54)
                text: "Your original file is not modified."
            }
        }
        QmLoading {
            anchors.centerIn: parent
            visible: stage.kind === "video" && !overlay.preview.preparing && !overlay.preview.videoReady
            size: 26
            color: "white"
        }
        VideoOutput {
            id: video
            objectName: "mediaPreviewVideo"
            anchors.fill: parent
            visible: stage.kind === "video" && overlay.preview.videoReady
            // The picture itself, at the video's own size ratio.
            Item {
                id: videoFrame
                x: video.contentRect.x
                y: video.contentRect.y
                width: video.contentRect.width
                height: video.contentRect.height
                MouseArea {
                    objectName: "mediaPreviewVideoTap"
                    anchors.fill: parent
                    onClicked: overlay.preview.togglePlay()
                }
                Rectangle {
                    objectName: "mediaPreviewPaused"
                    anchors.fill: parent
                    color: Qt.rgba(0, 0, 0, 0.35)
                    opacity: overlay.preview && !overlay.preview.playing ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 110 } }
                    QmFaIcon { anchors.centerIn: parent; size: 54; color: "white"; text: "\uf04b" }
                }
                // Along the bottom: the played part in the accent; a press or a drag seeks.
                // By the keys it is a slider Tab reaches: Left and Right seek a twentieth
                // back or on, Home and End to the start and the end.
                Item {
                    id: videoProgress
                    objectName: "mediaPreviewVideoProgress"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 14
                    readonly property real played: overlay.preview ? overlay.preview.videoProgress : 0
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Slider
                    Accessible.name: "Seek"
                    Accessible.description: Math.round(videoProgress.played * 100) + " %"
                    Accessible.focusable: true
                    Keys.onPressed: event => {
                        if (!overlay.preview)
                            return
                        const steps = { [Qt.Key_Left]: videoProgress.played - 0.05, [Qt.Key_Right]: videoProgress.played + 0.05,
                                        [Qt.Key_Home]: 0, [Qt.Key_End]: 1 }
                        if (steps[event.key] === undefined)
                            return
                        event.accepted = true
                        overlay.preview.seekVideo(Math.max(0, Math.min(1, steps[event.key])))
                    }
                    Rectangle {
                        objectName: "focusRing"
                        anchors.fill: parent
                        anchors.margins: -2
                        radius: 4
                        color: "transparent"
                        border.width: 2
                        border.color: QmDt.accent
                        visible: videoProgress.activeFocus
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 4
                        color: Qt.rgba(1, 1, 1, 0.3)
                        Rectangle {
                            objectName: "mediaPreviewVideoPlayed"
                            width: parent.width * (overlay.preview ? overlay.preview.videoProgress : 0)
                            height: parent.height
                            color: QmDt.accent
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onPressed: mouse => overlay.preview.seekVideo(mouse.x / width)
                        onPositionChanged: mouse => {
                            if (pressed)
                                overlay.preview.seekVideo(mouse.x / width)
                        }
                    }
                }
            }
        }
        // Sound and other files.
        Column {
            objectName: "mediaPreviewFile"
            anchors.centerIn: parent
            visible: stage.kind === "audio" || stage.kind === "file"
            spacing: 12
            QmFaIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 64
                color: Qt.rgba(1, 1, 1, 0.24)
                text: stage.kind === "audio" ? "\uf83e" : "\uf15b"
            }
            QmDtText {
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: "title"
                color: "white"
                text: overlay.preview ? overlay.preview.name : ""
            }
            QmDtText {
                objectName: "mediaPreviewNoPreview"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: stage.kind === "file"
                textStyle: "body"
                color: Qt.rgba(1, 1, 1, 0.54)
                text: "No preview for this file type."
            }
            QmIconButton {
                objectName: "mediaPreviewPlayAudio"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: stage.kind === "audio"
                size: 54
                iconSize: 22
                active: true
                icon: overlay.preview && overlay.preview.playing ? "\uf04c" : "\uf04b"
                tooltip: overlay.preview && overlay.preview.playing ? "Pause" : "Play"
                onTapped: overlay.preview.togglePlay()
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: stage.kind === "audio" && overlay.preview.hasAudioPlayer
                width: 420
                Slider {
                    objectName: "mediaPreviewAudioSlider"
                    width: parent.width
                    from: 0
                    to: overlay.preview ? overlay.preview.sliderMax : 1
                    value: overlay.preview ? overlay.preview.sliderValue : 0
                    onMoved: overlay.preview.seek(value)
                }
                QmDtText {
                    objectName: "mediaPreviewClock"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textStyle: "caption"
                    color: Qt.rgba(1, 1, 1, 0.54)
                    text: overlay.preview ? overlay.preview.clock : ""
                }
            }
        }
    }

    // The top bar.
    Item {
        x: 20
        y: 12
        width: overlay.width - 40
        height: 44
        Column {
            width: parent.width - buttons.width - 20
            QmDtText {
                objectName: "mediaPreviewName"
                width: parent.width
                textStyle: "bodyStrong"
                color: "white"
                text: overlay.preview ? overlay.preview.name : ""
            }
            QmDtText {
                objectName: "mediaPreviewFacts"
                width: parent.width
                textStyle: "caption"
                color: Qt.rgba(1, 1, 1, 0.54)
                text: overlay.preview ? overlay.preview.facts : ""
            }
        }
        Row {
            id: buttons
            anchors.right: parent.right
            spacing: 6
            QmIconButton {
                visible: overlay.preview !== null && overlay.preview.isImage
                color: Qt.rgba(1, 1, 1, 0.7)
                icon: "\uf010"
                tooltip: "Reset zoom"
                onTapped: overlay.preview.resetZoom()
            }
            QmIconButton {
                objectName: "mediaPreviewReveal"
                color: Qt.rgba(1, 1, 1, 0.7)
                icon: "\uf07c"
                tooltip: "Show in folder"
                onTapped: overlay.preview.reveal()
            }
            QmIconButton {
                objectName: "mediaPreviewClose"
                color: "white"
                icon: "\uf00d"
                tooltip: "Close  (Esc)"
                onTapped: overlay.preview.close()
            }
        }
    }

    QmIconButton {
        objectName: "mediaPreviewPrevious"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        size: 52
        iconSize: 34
        color: Qt.rgba(1, 1, 1, 0.7)
        icon: "\uf053"
        tooltip: "Previous  (←)"
        onTapped: overlay.preview.go(-1)
    }
    QmIconButton {
        objectName: "mediaPreviewNext"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        size: 52
        iconSize: 34
        color: Qt.rgba(1, 1, 1, 0.7)
        icon: "\uf054"
        tooltip: "Next  (→)"
        onTapped: overlay.preview.go(1)
    }
    QmDtText {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 36
        textStyle: "caption"
        color: Qt.rgba(1, 1, 1, 0.38)
        text: "Esc close   ←/→ move   Space play"
    }
}

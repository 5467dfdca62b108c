import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quillmere

// The full-screen player of a chat video: a black page with a close button and the
// title on top; the cover (or a spinner) until the video is ready, then the video at
// its own aspect ratio with a play/pause button and the position and length. A tap
// on the body shows or hides the controls. Whoever made the page releases it (and its
// player) when it closes.
Popup {
    id: page
    property string source: ""
    property string title: ""
    property string thumbnail: ""
    readonly property bool validAddress: MediaAddress.resolve(source).length > 0
    property bool showControls: true
    readonly property string failureText: !validAddress ? "Video URL is not available yet" : "Failed to load video: " + player.errorText

    objectName: "fullScreenVideoPlayer"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "black" }

    VideoPlayerState {
        id: player
        objectName: "fullScreenPlayerState"
        source: page.validAddress ? MediaAddress.playSource(page.source) : ""
        autoplay: true
        videoOutput: output
    }

    Item {
        objectName: "fullScreenPage"
        anchors.fill: parent

        Item {
            id: bar
            width: parent.width
            height: QmScale.w(52)
            z: 2
            Text {
                id: closeButton
                objectName: "fullScreenClose"
                x: QmScale.w(12)
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                color: "#FFFFFF"
                font.pixelSize: QmScale.sp(20)
                MouseArea { anchors.fill: parent; anchors.margins: -QmScale.w(8); onClicked: page.close() }
            }
            Text {
                objectName: "fullScreenTitle"
                visible: page.title.length > 0
                anchors.left: closeButton.right
                anchors.leftMargin: QmScale.w(16)
                anchors.right: parent.right
                anchors.rightMargin: QmScale.w(16)
                anchors.verticalCenter: parent.verticalCenter
                text: page.title
                elide: Text.ElideRight
                color: "#FFFFFF"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(16)
                font.weight: Font.DemiBold
            }
        }

        Item {
            id: body
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            MouseArea {
                objectName: "fullScreenBody"
                anchors.fill: parent
                onClicked: page.showControls = !page.showControls
            }
            QuietImage {
                objectName: "fullScreenCover"
                anchors.fill: parent
                visible: !player.initialized && MediaAddress.resolve(page.thumbnail).length > 0
                address: visible ? MediaAddress.resolve(page.thumbnail) : ""
                decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, width)
                fillMode: Image.PreserveAspectFit
            }
            VideoOutput {
                id: output
                objectName: "fullScreenVideo"
                anchors.fill: parent
                visible: player.initialized
                fillMode: VideoOutput.PreserveAspectFit
            }
            BusyIndicator {
                objectName: "fullScreenSpinner"
                anchors.centerIn: parent
                visible: !player.initialized
                running: visible
                palette.dark: "#FFFFFF"
                palette.text: "#FFFFFF"
            }
            // The page's own snack bar (a modal page covers the window's toast layer):
            // a warning when the address is no web address, an error when the video
            // cannot be loaded; it stays while the page keeps its loading look.
            SnackbarCard {
                objectName: "fullScreenFailure"
                visible: player.failed || !page.validAddress
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: QmScale.w(24)
                width: Math.min(parent.width - QmScale.w(32), QmScale.w(480))
                inOverlay: true
                entry: visible ? QmToast.entryFor(!page.validAddress ? "warning" : "error", page.failureText) : ({})
            }
            Rectangle {
                objectName: "fullScreenPlayPause"
                visible: player.initialized && page.showControls
                anchors.centerIn: parent
                width: QmScale.w(72)
                height: width
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.5)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.3)
                QmFaIcon {
                    anchors.centerIn: parent
                    text: player.playing ? "\uf04c" : "\uf04b"
                    size: QmScale.sp(26)
                    color: "#FFFFFF"
                }
                MouseArea { anchors.fill: parent; onClicked: player.togglePlayPause() }
            }
            Column {
                objectName: "fullScreenControls"
                visible: player.initialized && page.showControls && player.hasPlayer
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: QmScale.w(20)
                spacing: QmScale.w(6)
                Item {
                    width: parent.width
                    height: position.implicitHeight
                    Text {
                        id: position
                        objectName: "fullScreenPosition"
                        text: MediaAddress.clockText(player.positionMs / 1000)
                        color: "#FFFFFF"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(12)
                    }
                    Text {
                        objectName: "fullScreenDuration"
                        anchors.right: parent.right
                        text: MediaAddress.clockText(player.durationMs / 1000)
                        color: "#FFFFFF"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(12)
                    }
                }
                // Moving the bar seeks to its share of the length, in whole milliseconds.
                Slider {
                    id: seekBar
                    objectName: "fullScreenProgress"
                    width: parent.width
                    height: QmScale.w(24)
                    padding: 0
                    from: 0
                    to: 1
                    value: player.progress
                    onMoved: player.seekTo(seekBar.value)
                    background: Rectangle {
                        x: seekBar.leftPadding
                        y: seekBar.topPadding + (seekBar.availableHeight - height) / 2
                        width: seekBar.availableWidth
                        height: QmScale.w(4)
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.25)
                        Rectangle {
                            objectName: "fullScreenProgressFill"
                            width: seekBar.visualPosition * parent.width
                            height: parent.height
                            radius: parent.radius
                            color: QmTone.accent
                        }
                    }
                    handle: Rectangle {
                        x: seekBar.leftPadding + seekBar.visualPosition * (seekBar.availableWidth - width)
                        y: seekBar.topPadding + (seekBar.availableHeight - height) / 2
                        width: QmScale.w(14)
                        height: width
                        radius: width / 2
                        color: "#FFFFFF"
                    }
                }
            }
        }
    }
}

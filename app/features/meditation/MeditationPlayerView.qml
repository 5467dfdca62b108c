pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// An open meditation: its words, the one being spoken highlighted and held at a
// quarter of the height (pauses show as gaps), or a pulsing placeholder until the
// words arrive; below them back 10 s, play or pause, forward 10 s and the position.
Item {
    id: view
    required property MeditationPlayback player
    // A light pink on dark, a deeper one on light backgrounds.
    readonly property color highlight: AppTheme.isLightMode ? "#C2477F" : "#F8BBD9"

    Item {
        id: wordArea
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: controls.top
        anchors.bottomMargin: 16

        Column {
            id: placeholder
            objectName: "meditationPlaceholder"
            anchors.centerIn: parent
            spacing: 20
            // Cross-fades with the words: out as they arrive, back in when a session has none.
            opacity: view.player.hasWords ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 800 } }
            Rectangle {
                id: orb
                anchors.horizontalCenter: parent.horizontalCenter
                width: 140
                height: 140
                radius: 70
                color: Qt.rgba(0.29, 0.61, 0.85, 0.18)
                border.color: Qt.rgba(0.29, 0.61, 0.85, 0.5)
                Text {
                    anchors.centerIn: parent
                    text: "\uf5bb"
                    color: AppTheme.accentColor
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 52
                }
                SequentialAnimation on scale {
                    running: view.visible && placeholder.visible && AnimationPolicy.motionAllowed
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.9; to: 1.1; duration: 1500 }
                    NumberAnimation { from: 1.1; to: 0.9; duration: 1500 }
                }
            }
            Text {
                objectName: "meditationStatusLine"
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.player.statusLine
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                SequentialAnimation on opacity {
                    running: view.visible && placeholder.visible && AnimationPolicy.motionAllowed
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.5; to: 1; duration: 1500 }
                    NumberAnimation { from: 1; to: 0.5; duration: 1500 }
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "meditationWords"
            anchors.fill: parent
            clip: true
            opacity: view.player.hasWords ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 800 } }
            contentWidth: width
            contentHeight: flow.height + height
            boundsBehavior: Flickable.StopAtBounds

            NumberAnimation on contentY {
                id: glide
                running: false
                duration: 400
                easing.type: Easing.InOutCubic
            }

            TextEdit {
                id: flow
                objectName: "meditationWordText"
                y: scroller.height * 0.25
                x: 32
                width: scroller.width - 64
                readOnly: true
                selectByMouse: false
                activeFocusOnPress: false
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.WordWrap
                horizontalAlignment: TextEdit.AlignHCenter
                font.family: AppTheme.fontFamily
                font.pixelSize: 26
                font.weight: Font.DemiBold
                text: view.player.wordsHtml(view.highlight, AppTheme.solidBackgroundColor, view.player.currentWordIndex)
            }
            // The top and bottom 15% fade out.
            Rectangle {
                parent: scroller
                anchors.top: parent.top
                width: parent.width
                height: parent.height * 0.15
                gradient: Gradient {
                    GradientStop { position: 0; color: AppTheme.solidBackgroundColor }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
            Rectangle {
                parent: scroller
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.height * 0.15
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: AppTheme.solidBackgroundColor }
                }
            }
        }

        // The current word is held a quarter of the height below the top.
        Connections {
            target: view.player
            function onCurrentWordChanged() {
                const i = view.player.currentWordIndex
                if (i < 0 || i >= view.player.words.length || view.player.words[i].pause)
                    return
                Qt.callLater(() => {
                    const at = flow.positionToRectangle(view.player.wordOffset(i))
                    const target = Math.max(0, Math.min(at.y + flow.y - scroller.height * 0.25,
                                                        scroller.contentHeight - scroller.height))
                    glide.stop()
                    glide.from = scroller.contentY
                    glide.to = target
                    glide.start()
                })
            }
        }
    }

    Column {
        id: controls
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 28
            MeditationControlButton {
                objectName: "meditationBack"
                anchors.verticalCenter: parent.verticalCenter
                icon: "\uf2ea"
                label: "Back 10 seconds"
                enabled: !view.player.awaitingStream
                onActivated: view.player.skipBack()
            }
            MeditationControlButton {
                objectName: "meditationPlayPause"
                size: 76
                filled: true
                icon: view.player.isPlaying ? "\uf04c" : "\uf04b"
                label: view.player.isPlaying ? "Pause" : "Play"
                busy: view.player.awaitingStream
                enabled: !view.player.awaitingStream
                onActivated: view.player.togglePlay()
            }
            MeditationControlButton {
                objectName: "meditationForward"
                anchors.verticalCenter: parent.verticalCenter
                icon: "\uf2f9"
                label: "Forward 10 seconds"
                enabled: !view.player.awaitingStream
                onActivated: view.player.skipForward()
            }
        }
        Text {
            objectName: "meditationPosition"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.player.positionText
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
    }
}

import QtQuick
import Quillmere

// The remote screen page: the top bar with the computer's name and status, the video
// box in the frame's shape, the connection panel while the picture is not live, and
// immersive mode with its floating bar. Every input over the video goes to the model.
Rectangle {
    id: page
    objectName: "cloudScreenPage"

    required property CloudScreenPageModel model
    readonly property color accent: page.model.accent
    // The remote screen's texts are set in Poppins.
    readonly property string fontFamily: AppTheme.timeFontFamily
    readonly property string iconFamily: AppTheme.iconFontFamily

    color: page.model.immersive ? "black" : "#0b0b10"
    focus: true

    // The window hidden or minimised counts as the background. Full screen belongs to
    // the model, which asks the desktop frame's window for it.
    readonly property int windowVisibility: page.Window.window ? page.Window.window.visibility : Window.Windowed
    onWindowVisibilityChanged: page.model.onLifecycle(page.windowVisibility === Window.Hidden
                                                    || page.windowVisibility === Window.Minimized ? "hidden"
                                                                                                  : "resumed")
    readonly property bool immersive: page.model.immersive
    onImmersiveChanged: keyboard.forceActiveFocus()

    Component.onCompleted: {
        keyboard.forceActiveFocus()
        page.model.start()
    }
    Component.onDestruction: page.model.dispose()

    // The top bar (not in immersive mode).
    Item {
        id: topBar
        objectName: "cloudScreenTopBar"
        visible: !page.model.immersive
        x: 10
        width: page.width - 20
        height: visible ? 52 : 0

        Row {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 10

            CloudBarButton {
                objectName: "cloudScreenClose"
                icon: "\uf00d"
                label: "Close"
                onActivated: page.model.closeRequested()
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 38 * (sourceButton.visible ? 4 : 3) - 40
                spacing: 2
                Text {
                    objectName: "cloudScreenTitle"
                    width: parent.width
                    text: page.model.displayName
                    color: "white"
                    font.family: page.fontFamily
                    font.pixelSize: 14
                    font.weight: 600
                    lineHeight: 1.1
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    spacing: 5
                    width: parent.width
                    CloudLiveDot {
                        anchors.verticalCenter: parent.verticalCenter
                        live: page.model.live
                    }
                    Text {
                        objectName: "cloudScreenStatus"
                        width: parent.width - 12
                        text: page.model.statusLine
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: page.fontFamily
                        font.pixelSize: 10
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            CloudBarButton {
                id: sourceButton
                objectName: "cloudScreenChooseSource"
                visible: page.model.canChooseSource
                icon: "\uf108"
                label: "Choose screen"
                onActivated: sourcePicker.open()
            }
            CloudBarButton {
                objectName: "cloudScreenSpeak"
                icon: page.model.speaking ? "\uf130" : "\uf3c9"
                filled: page.model.speaking
                label: page.model.speakLabel
                onActivated: page.model.toggleSpeak()
            }
            CloudBarButton {
                objectName: "cloudScreenFullScreen"
                icon: "\uf065"
                label: "Full screen (F11)"
                onActivated: page.model.setImmersive(true)
            }
        }
    }

    // The video area.
    Item {
        id: area
        objectName: "cloudScreenArea"
        readonly property real margin: page.model.immersive ? 0 : 10
        x: margin
        y: topBar.height + (page.model.immersive ? 0 : 2)
        width: page.width - 2 * margin
        height: page.height - y - (page.model.immersive ? 0 : 12)
        readonly property var rect: {
            page.model.frameWidth
            page.model.frameHeight
            return page.model.videoRect(area.width, area.height)
        }

        // The accent glow around the framed box while the picture is live; it stands
        // outside the backdrop, which clips its own children.
        SoftShadow {
            objectName: "cloudScreenGlow"
            visible: page.model.live && !page.model.immersive
            x: area.rect.x - 2
            y: area.rect.y - 2
            width: area.rect.width + 4
            height: area.rect.height + 4
            radius: 20
            offsetY: 0
            blur: 40
            color: Qt.alpha(page.accent, 0.18)
        }

        Rectangle {
            id: backdrop
            objectName: "cloudScreenBackdrop"
            x: area.rect.x
            y: area.rect.y
            width: area.rect.width
            height: area.rect.height
            color: "black"
            radius: page.model.immersive ? 0 : 18
            border.width: page.model.immersive ? 0 : 1
            border.color: Qt.rgba(1, 1, 1, 0.08)
            clip: true

            // The video is cut to the box's rounded corners where the scene graph runs
            // shaders; the software one clips it to the square only.
            readonly property bool masked: backdrop.radius > 0
                                           && GraphicsInfo.shaderType === GraphicsInfo.RhiShader
            Rectangle {
                id: videoCorners
                anchors.fill: parent
                radius: backdrop.radius
                visible: false
            }
            Item {
                id: videoClip
                objectName: "cloudScreenVideoClip"
                anchors.fill: parent
                clip: true
                layer.enabled: backdrop.masked
                layer.effect: QmOpacityMask { maskSource: videoCorners } // qmllint disable unqualified

                RemoteVideoItem {
                    id: video
                    objectName: "cloudScreenVideo"
                    model: page.model
                    width: parent.width
                    height: parent.height
                    readonly property var offset: {
                        page.model.zoom
                        page.model.cursorX
                        page.model.cursorY
                        return page.model.zoomOffset(video.width, video.height)
                    }
                    transform: [
                        Scale {
                            origin.x: video.width / 2
                            origin.y: video.height / 2
                            xScale: page.model.zoom
                            yScale: page.model.zoom
                        },
                        Translate {
                            x: video.offset.x
                            y: video.offset.y
                        }
                    ]
                }
            }
        }

        // Keys go to the remote computer from here.
        Item {
            id: keyboard
            objectName: "cloudScreenKeyboard"
            anchors.fill: parent
            focus: true
            Keys.onPressed: event => {
                event.accepted = page.model.key(event.key, event.text, event.modifiers, event.isAutoRepeat)
            }
        }

        // Only the picture takes the pointer and touch: the bars beside it stay out of
        // the remote computer's reach. Points go out in the box's own coordinates.
        Item {
            id: videoInput
            objectName: "cloudScreenInput"
            x: area.rect.x
            y: area.rect.y
            width: area.rect.width
            height: area.rect.height

            // Mouse, pen and touchpad, each by its own device's id.
            RemotePointerSource {
                id: pointerSource
                target: pointerArea
            }
            MouseArea {
                id: pointerArea
                objectName: "cloudScreenPointer"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onPressed: mouse => {
                    keyboard.forceActiveFocus()
                    page.model.pointer("press", mouse.x, mouse.y, mouse.buttons, pointerSource.deviceId,
                                       mouse.modifiers, videoInput.width, videoInput.height)
                }
                onReleased: mouse => page.model.pointer("release", mouse.x, mouse.y, mouse.buttons,
                                                        pointerSource.deviceId, mouse.modifiers, videoInput.width,
                                                        videoInput.height)
                onPositionChanged: mouse => page.model.pointer(pointerArea.pressed ? "move" : "hover", mouse.x,
                                                               mouse.y, mouse.buttons, pointerSource.deviceId,
                                                               mouse.modifiers, videoInput.width, videoInput.height)
                onCanceled: page.model.pointer("cancel", pointerArea.mouseX, pointerArea.mouseY, 0,
                                               pointerSource.deviceId, 0, videoInput.width, videoInput.height)
                onWheel: wheel => page.model.wheel(wheel.x, wheel.y, wheel.angleDelta.x, wheel.angleDelta.y,
                                                   wheel.pixelDelta.x, wheel.pixelDelta.y, wheel.modifiers,
                                                   videoInput.width, videoInput.height)
            }

            // Touch: the gestures of a touchpad.
            MultiPointTouchArea {
                objectName: "cloudScreenTouch"
                anchors.fill: parent
                mouseEnabled: false
                onPressed: points => {
                    for (const p of points)
                        page.model.touch("down", p.pointId, p.x, p.y, videoInput.width, videoInput.height)
                }
                onUpdated: points => {
                    for (const p of points)
                        page.model.touch("move", p.pointId, p.x, p.y, videoInput.width, videoInput.height)
                }
                onReleased: points => {
                    for (const p of points)
                        page.model.touch("up", p.pointId, p.x, p.y, videoInput.width, videoInput.height)
                }
                onCanceled: points => {
                    for (const p of points)
                        page.model.touch("cancel", p.pointId, p.x, p.y, videoInput.width, videoInput.height)
                }
            }
        }

        // While not live: a scrim and the connection panel.
        Rectangle {
            objectName: "cloudScreenScrim"
            visible: !page.model.live
            x: area.rect.x
            y: area.rect.y
            width: area.rect.width
            height: area.rect.height
            radius: backdrop.radius
            color: Qt.rgba(0, 0, 0, 0.55)

            CloudConnectionPanel {
                anchors.centerIn: parent
                width: Math.min(320, parent.width - 32)
                accent: page.accent
                connecting: page.model.connecting
                reconnecting: page.model.retrying
                title: page.model.panelTitle
                subtitle: page.model.panelSubtitle
                onReconnect: page.model.reconnect()
            }
        }

        // Immersive mode: the handle and the floating bar.
        Item {
            objectName: "cloudScreenHandle"
            visible: page.model.immersive && !page.model.controlsVisible
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 10
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 3
                width: 44
                height: 5
                radius: 3
                color: Qt.rgba(1, 1, 1, 0.3)
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: page.model.wakeControls()
                onEntered: page.model.wakeControls()
            }
        }
        Rectangle {
            objectName: "cloudScreenImmersiveBar"
            visible: page.model.immersive
            opacity: page.model.controlsVisible ? 1 : 0
            enabled: page.model.controlsVisible
            Behavior on opacity { NumberAnimation { duration: 220 } }
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            height: 50
            width: barRow.implicitWidth + 12
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.72)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
            HoverHandler {
                onHoveredChanged: hovered ? page.model.holdControls() : page.model.armControlHide()
            }
            Row {
                id: barRow
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                CloudLiveDot {
                    anchors.verticalCenter: parent.verticalCenter
                    live: page.model.live
                }
                // The status line keeps 10 before the buttons (the row's 8 and 2 more).
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: barStatus.width + 2
                    height: barStatus.height
                    Text {
                        id: barStatus
                        objectName: "cloudScreenBarStatus"
                        width: Math.min(320, implicitWidth)
                        text: page.model.statusLine
                        color: Qt.rgba(1, 1, 1, 0.82)
                        font.family: page.fontFamily
                        font.pointSize: 10.5 * 72 / 96 // 10.5 px
                        elide: Text.ElideRight
                    }
                }
                CloudBarButton {
                    visible: page.model.canChooseSource
                    icon: "\uf108"
                    label: "Choose screen"
                    onActivated: sourcePicker.open()
                }
                CloudBarButton {
                    icon: page.model.speaking ? "\uf130" : "\uf3c9"
                    filled: page.model.speaking
                    label: page.model.speakLabel
                    onActivated: page.model.toggleSpeak()
                }
                CloudBarButton {
                    objectName: "cloudScreenLeaveFullScreen"
                    icon: "\uf066"
                    label: "Leave full screen (F11)"
                    onActivated: page.model.setImmersive(false)
                }
            }
        }
    }

    // While speaking: the words on their way, in a slot at the bottom, at most 720 wide
    // and 4 above the page's bottom; the box keeps 10 from its sides and 8 from its bottom.
    Item {
        objectName: "cloudScreenSpeechPill"
        visible: page.model.speaking
        width: Math.min(720, page.width)
        height: speechPill.height + 8
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.height - height - 4

        RemoteSpeechPill {
            id: speechPill
            x: 10
            width: parent.width - 20
            text: page.model.speechLine
            hasWords: page.model.speechHasWords
            listening: page.model.micListening
            finishing: page.model.speechFinishing
            accent: page.accent
            onCancel: page.model.cancelSpeech()
            onInsert: page.model.finishSpeech(false)
            onSend: page.model.finishSpeech(true)
        }
    }

    CloudSourcePicker {
        id: sourcePicker
        objectName: "cloudScreenSourcePicker"
        anchors.fill: parent
        accent: page.accent
        sources: page.model.sources
        currentId: page.model.sourceId
        layout: {
            page.model.sources
            page.model.sourceId
            return page.model.sourceLayout(sourcePicker.mapWidth)
        }
        onPicked: id => page.model.chooseSource(id)
    }
}

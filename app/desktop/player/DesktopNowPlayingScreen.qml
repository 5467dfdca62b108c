pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The full player over the content area (or the whole screen): a top bar with
// collapse, the Song / Lyrics / Video tabs, queue and full screen; the stage of the
// chosen tab; and the track's title, artist, chips, scrubber, transport and volume.
Item {
    id: root
    readonly property var np: NowPlayingController
    visible: np.hasTrack

    // The player's ground, top to bottom.
    readonly property color groundTop: QmDt.over(QmDt.withAlpha(QmDt.accent, 33), QmDt.windowBg)
    readonly property color groundBottom: QmDt.over(Qt.rgba(0, 0, 0, 0.25), QmDt.windowBg)
    // The ground's colour at a height of the screen.
    function groundAt(y) {
        const f = height > 0 ? Math.max(0, Math.min(1, y / height)) : 0
        const mix = (a, b, t) => Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
        return f < 0.55 ? mix(groundTop, QmDt.windowBg, f / 0.55) : mix(QmDt.windowBg, groundBottom, (f - 0.55) / 0.45)
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: root.groundTop }
            GradientStop { position: 0.55; color: QmDt.windowBg }
            GradientStop { position: 1.0; color: root.groundBottom }
        }
    }

    // ---- top bar ----
    Item {
        id: topBar
        objectName: "fullTopBar"
        width: parent.width
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            NowPlayingIconButton {
                objectName: "fullCollapse"
                icon: "\uf078"; size: 30; iconSize: 16
                tooltip: root.np.isPlayerFullScreen ? "Exit full screen  (Esc)" : "Collapse  (Esc)"
                onTapped: root.np.isPlayerFullScreen ? root.np.run("exitFullScreen") : root.np.collapseFullPlayer()
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "NOW PLAYING"
                font.family: QmDt.fontFamily
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 0.9
                color: QmDt.textTertiary
            }
        }
        Rectangle {
            id: tabs
            objectName: "fullTabs"
            anchors.centerIn: parent
            height: 32
            width: tabRow.implicitWidth + 6
            radius: 8
            color: QmDt.inputBg
            Row {
                id: tabRow
                anchors.centerIn: parent
                spacing: 2
                Repeater {
                    model: root.np.hasVideo
                           ? [{ icon: "\uf51f", label: "Song", tab: 0 }, { icon: "\uf130", label: "Lyrics", tab: 1 }, { icon: "\uf008", label: "Video", tab: 2 }]
                           : [{ icon: "\uf51f", label: "Song", tab: 0 }, { icon: "\uf130", label: "Lyrics", tab: 1 }]
                    delegate: Rectangle {
                        id: tab
                        required property var modelData
                        readonly property bool chosen: root.np.playerTab === modelData.tab
                        objectName: "fullTab" + modelData.label
                        height: 26
                        width: tabContent.implicitWidth + 20
                        radius: 6
                        color: chosen ? QmDt.panelBg : tabArea.containsMouse ? QmDt.hover : "transparent"
                        border.width: chosen ? 1 : 0
                        border.color: QmDt.border
                        Row {
                            id: tabContent
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tab.modelData.icon
                                font.family: QmDt.iconFamily
                                font.weight: Font.Black
                                font.pixelSize: 11
                                color: tab.chosen ? QmDt.textPrimary : QmDt.textSecondary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tab.modelData.label
                                font.family: QmDt.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: tab.chosen ? QmDt.textPrimary : QmDt.textSecondary
                            }
                        }
                        MouseArea {
                            id: tabArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.np.setPlayerTab(tab.modelData.tab)
                        }
                    }
                }
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            NowPlayingIconButton {
                objectName: "fullQueue"
                icon: "\uf03a"; size: 30; iconSize: 17; tooltip: "Queue"
                onTapped: queueDialog.open()
            }
            NowPlayingIconButton {
                objectName: "fullScreenButton"
                icon: root.np.isPlayerFullScreen ? "\uf066" : "\uf065"; size: 30; iconSize: 17
                tooltip: root.np.isPlayerFullScreen ? "Exit full screen  (F11)" : "Full screen  (F11)"
                onTapped: root.np.run("toggleFullScreen")
            }
        }
    }

    // ---- stage ----
    Item {
        id: stage
        objectName: "fullStage"
        anchors.top: topBar.bottom
        anchors.bottom: transport.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: root.np.isPlayerFullScreen ? 16 : 8
        anchors.bottomMargin: root.np.isPlayerFullScreen ? 16 : 8

        Item {
            objectName: "coverStage"
            anchors.fill: parent
            visible: root.np.playerTab === 0
            readonly property real side: Math.min(width, height, 720)
            Rectangle {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 12
                width: parent.side - 16
                height: parent.side - 16
                radius: 16
                color: "#55000000"
                opacity: 0.5
            }
            TrackArtwork {
                objectName: "coverArtwork"
                anchors.centerIn: parent
                size: parent.side
                radius: 16
                source: root.np.artworkSource
            }
        }
        Row {
            objectName: "lyricsStage"
            anchors.fill: parent
            visible: root.np.playerTab === 1
            spacing: 40
            TrackArtwork {
                objectName: "lyricsStageCover"
                visible: stage.width >= 900
                anchors.verticalCenter: parent.verticalCenter
                size: 260
                radius: 12
                source: root.np.artworkSource
            }
            Loader {
                id: lyricsPanel
                width: stage.width >= 900 ? parent.width - 300 : parent.width
                height: parent.height
                clip: true
                active: root.np.playerTab === 1
                source: "DesktopLyricsPanel.qml"
            }
            // The lyrics fade out into the player's ground at the stage's top and bottom.
            Binding {
                target: lyricsPanel.item
                when: lyricsPanel.item !== null
                property: "topFadeColor"
                value: root.groundAt(stage.y)
            }
            Binding {
                target: lyricsPanel.item
                when: lyricsPanel.item !== null
                property: "bottomFadeColor"
                value: root.groundAt(stage.y + stage.height)
            }
        }
        Item {
            objectName: "videoStage"
            anchors.fill: parent
            visible: root.np.playerTab === 2
            NowPlayingEmptyPanel {
                objectName: "videoEmpty"
                anchors.centerIn: parent
                visible: !root.np.hasVideo
                icon: "\uf008"
                title: "No video"
                message: "This track has no music video yet."
            }
            // It opens the video only while the video tab is the one on screen.
            MusicVideoPlayer {
                anchors.fill: parent
                clip: true
                visible: root.np.hasVideo
                videoUrl: root.np.videoUrl
                active: root.np.isFullPlayerOpen && root.np.playerTab === 2
            }
        }
    }

    // ---- transport block ----
    Column {
        id: transport
        objectName: "fullTransport"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(620, parent.width - 64)
        spacing: 0
        Item { width: 1; height: 20 }
        Text {
            objectName: "fullTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.np.title
            elide: Text.ElideRight
            font.family: QmDt.fontFamily
            font.pixelSize: 27
            font.weight: Font.Bold
            font.letterSpacing: -0.3
            color: QmDt.textPrimary
        }
        Item { width: 1; height: 4 }
        Text {
            objectName: "fullArtist"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.np.artistLine
            elide: Text.ElideRight
            font.family: QmDt.fontFamily
            font.pixelSize: 14
            color: QmDt.accent
        }
        Item { width: 1; height: root.np.chips.length > 0 ? 10 : 0 }
        Row {
            objectName: "fullChips"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Repeater {
                model: root.np.chips
                delegate: Rectangle {
                    required property string modelData
                    objectName: "fullChip"
                    height: 24
                    width: chipText.implicitWidth + 20
                    radius: 12
                    color: "transparent"
                    border.width: 1
                    border.color: QmDt.borderStrong
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: parent.modelData
                        font.family: QmDt.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: QmDt.textSecondary
                    }
                }
            }
        }
        Item { width: 1; height: 20 }
        QmSeekBar {
            objectName: "fullScrubber"
            width: parent.width
            thickness: 5
            hoverThickness: 8
            enabled: root.np.durationMs > 0
            value: root.np.progress
            onChangeEnd: (fraction) => root.np.seekToFraction(fraction)
        }
        Item { width: 1; height: 4 }
        Item {
            width: parent.width
            height: 16
            Text {
                objectName: "fullPosition"
                text: QmMedia.formatDuration(root.np.positionMs)
                font.family: QmDt.fontFamily
                font.pixelSize: 12
                font.weight: Font.Medium
                color: QmDt.textSecondary
            }
            Text {
                objectName: "fullDuration"
                anchors.right: parent.right
                text: QmMedia.formatDuration(root.np.durationMs)
                font.family: QmDt.fontFamily
                font.pixelSize: 12
                font.weight: Font.Medium
                color: QmDt.textSecondary
            }
        }
        Item { width: 1; height: 16 }
        Item {
            width: parent.width
            height: 66
            Row {
                anchors.centerIn: parent
                NowPlayingIconButton {
                    objectName: "fullShuffle"; icon: "\uf074"; size: 36; iconSize: 18; tooltip: "Shuffle"
                    anchors.verticalCenter: parent.verticalCenter
                    active: root.np.shuffle; onTapped: root.np.run("toggleShuffle")
                }
                Item { width: 12; height: 1 }
                NowPlayingIconButton {
                    objectName: "fullPrevious"; icon: "\uf048"; size: 44; iconSize: 26; tooltip: "Previous"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: root.np.run("playPrevious")
                }
                Item { width: 16; height: 1 }
                NowPlayingPlayButton {
                    objectName: "fullPlay"
                    size: 64
                    iconSize: 36
                    ringInset: 20
                    ringStroke: 2.5
                    shadowAlpha: 0.4
                }
                Item { width: 16; height: 1 }
                NowPlayingIconButton {
                    objectName: "fullNext"; icon: "\uf051"; size: 44; iconSize: 26; tooltip: "Next"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: root.np.run("playNext")
                }
                Item { width: 12; height: 1 }
                NowPlayingIconButton {
                    objectName: "fullRepeat"; icon: "\uf363"; size: 36; iconSize: 18
                    anchors.verticalCenter: parent.verticalCenter
                    active: root.np.repeatMode !== 0
                    tooltip: ["Repeat off", "Repeat track", "Repeat all"][root.np.repeatMode]
                    onTapped: root.np.run("toggleRepeatMode")
                }
            }
            NowPlayingVolume {
                objectName: "fullVolume"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sliderWidth: 84
                iconSize: 18
            }
        }
    }

    // ---- the queue dialog ----
    Popup {
        id: queueDialog
        objectName: "fullQueueDialog"
        parent: root
        modal: true
        x: root.width - width - 16
        y: 16
        width: 380
        height: root.height - 32
        padding: 0
        Overlay.modal: Rectangle { color: "#80000000" }
        background: Rectangle {
            color: QmDt.elevatedBg
            radius: 12
            border.width: 1
            border.color: QmDt.borderStrong
        }
        contentItem: NowPlayingQueueDialogContent { onCloseRequested: queueDialog.close() }
    }
}

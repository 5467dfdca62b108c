import QtQuick
import QtQuick.Controls
import Quillmere

// The now-playing bar at the bottom of the normal window: the track (its cover opens
// or collapses the full player), the transport with the progress row, and lyrics,
// queue, volume and the floating player. A click on the bar's empty space toggles the
// full player. Nothing is drawn without a current track.
Item {
    id: root
    readonly property var np: NowPlayingController
    visible: np.hasTrack
    implicitHeight: np.hasTrack ? 76 : 0
    height: implicitHeight

    // What the bar holds is made when there is first a track (nothing is drawn without
    // one), and then kept.
    Loader {
        id: content
        anchors.fill: parent
        property bool made: false
        active: root.np.hasTrack || content.made
        onLoaded: content.made = true
        sourceComponent: barContent
    }
    Component {
        id: barContent
        Item {
            id: bar
            readonly property var np: NowPlayingController
            Rectangle {
                anchors.fill: parent
                color: QmDt.railBg
                Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: QmDt.border }
            }
            MouseArea {
                objectName: "barBackground"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.np.toggleFullPlayer()
            }

            Row {
                id: parts
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                readonly property real unit: width / 13

                // ---- the track ----
                Item {
                    width: parts.unit * 4
                    height: parent.height
                    Rectangle {
                        id: identity
                        objectName: "barIdentity"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(parent.width, identityRow.implicitWidth + 12)
                        height: 56
                        radius: 8
                        color: identityArea.containsMouse ? QmDt.hover : "transparent"
                        Row {
                            id: identityRow
                            anchors.verticalCenter: parent.verticalCenter
                            x: 6
                            spacing: 12
                            Item {
                                width: 44
                                height: 44
                                TrackArtwork { size: 44; radius: 6; source: bar.np.artworkSource }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 6
                                    color: "#80000000"
                                    opacity: identityArea.containsMouse ? 1 : 0
                                    Behavior on opacity { NumberAnimation { duration: 110 } }
                                    Text {
                                        anchors.centerIn: parent
                                        text: bar.np.isFullPlayerOpen ? "\uf078" : "\uf077"
                                        font.family: QmDt.iconFamily
                                        font.weight: Font.Black
                                        font.pixelSize: 16
                                        color: "white"
                                    }
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.max(0, Math.min(Math.max(barTitleText.implicitWidth, barArtistText.implicitWidth),
                                                            parts.unit * 4 - 74))
                                spacing: 1
                                Text {
                                    id: barTitleText
                                    objectName: "barTitle"
                                    width: parent.width
                                    text: bar.np.title
                                    elide: Text.ElideRight
                                    font.family: QmDt.fontFamily
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: QmDt.textPrimary
                                }
                                Text {
                                    id: barArtistText
                                    objectName: "barArtist"
                                    width: parent.width
                                    text: bar.np.artistLine
                                    elide: Text.ElideRight
                                    font.family: QmDt.fontFamily
                                    font.pixelSize: 11
                                    color: QmDt.textTertiary
                                }
                            }
                        }
                        MouseArea {
                            id: identityArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: bar.np.toggleFullPlayer()
                        }
                        ToolTip.visible: identityArea.containsMouse
                        ToolTip.delay: 500
                        ToolTip.text: bar.np.isFullPlayerOpen ? "Collapse player" : "Open full player"
                    }
                }

                // ---- the transport ----
                Column {
                    width: parts.unit * 5
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 0
                        NowPlayingIconButton {
                            objectName: "barShuffle"; icon: "\uf074"; size: 30; iconSize: 15; tooltip: "Shuffle"
                            active: bar.np.shuffle; anchors.verticalCenter: parent.verticalCenter
                            onTapped: bar.np.run("toggleShuffle")
                        }
                        Item { width: 4; height: 1 }
                        NowPlayingIconButton {
                            objectName: "barPrevious"; icon: "\uf048"; size: 30; iconSize: 18; tooltip: "Previous"
                            anchors.verticalCenter: parent.verticalCenter
                            onTapped: bar.np.run("playPrevious")
                        }
                        Item { width: 6; height: 1 }
                        NowPlayingPlayButton { objectName: "barPlay"; size: 34; iconSize: 21 }
                        Item { width: 6; height: 1 }
                        NowPlayingIconButton {
                            objectName: "barNext"; icon: "\uf051"; size: 30; iconSize: 18; tooltip: "Next"
                            anchors.verticalCenter: parent.verticalCenter
                            onTapped: bar.np.run("playNext")
                        }
                        Item { width: 4; height: 1 }
                        NowPlayingIconButton {
                            objectName: "barRepeat"; icon: "\uf363"; size: 30; iconSize: 15
                            anchors.verticalCenter: parent.verticalCenter
                            active: bar.np.repeatMode !== 0
                            tooltip: ["Repeat off", "Repeat track", "Repeat all"][bar.np.repeatMode]
                            onTapped: bar.np.run("toggleRepeatMode")
                            Text {
                                visible: bar.np.repeatMode === 1
                                anchors.centerIn: parent
                                text: "1"
                                font.family: QmDt.fontFamily
                                font.pixelSize: 7
                                font.weight: Font.Black
                                color: QmDt.accent
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 8
                        Text {
                            objectName: "barPosition"
                            width: 38
                            horizontalAlignment: Text.AlignRight
                            anchors.verticalCenter: parent.verticalCenter
                            text: QmMedia.formatDuration(bar.np.positionMs)
                            font.family: QmDt.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: QmDt.textSecondary
                        }
                        QmSeekBar {
                            objectName: "barSeek"
                            width: parent.width - 38 * 2 - 16
                            thickness: 4
                            hoverThickness: 6
                            enabled: bar.np.durationMs > 0
                            value: bar.np.progress
                            onChangeEnd: (fraction) => bar.np.seekToFraction(fraction)
                        }
                        Text {
                            objectName: "barDuration"
                            width: 38
                            anchors.verticalCenter: parent.verticalCenter
                            text: QmMedia.formatDuration(bar.np.durationMs)
                            font.family: QmDt.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: QmDt.textSecondary
                        }
                    }
                }

                // ---- lyrics, queue, volume, floating player ----
                Item {
                    width: parts.unit * 4
                    height: parent.height
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        NowPlayingIconButton {
                            objectName: "barLyrics"; icon: "\uf130"; size: 30; iconSize: 15; tooltip: "Lyrics"
                            active: bar.np.isLyricsOpen; onTapped: bar.np.toggleLyricsPanel()
                        }
                        NowPlayingIconButton {
                            objectName: "barQueue"; icon: "\uf03a"; size: 30; iconSize: 16; tooltip: "Queue"
                            active: bar.np.isQueueOpen; onTapped: bar.np.toggleQueuePanel()
                        }
                        Item { width: 4; height: 1 }
                        NowPlayingVolume { objectName: "barVolume"; sliderWidth: 76; iconSize: 16; anchors.verticalCenter: parent.verticalCenter }
                        Item { width: 8; height: 1 }
                        NowPlayingIconButton {
                            objectName: "barFloating"; icon: "\uf2d2"; size: 30; iconSize: 15
                            tooltip: "Collapse to floating player"; onTapped: bar.np.run("collapseToPill")
                        }
                    }
                }
            }

            NowPlayingIconButton {
                objectName: "barClose"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: 2
                anchors.rightMargin: 4
                icon: "\uf00d"; size: 22; iconSize: 13; danger: true
                tooltip: "Stop and close the player"
                onTapped: bar.np.run("closeDockedPlayer")
            }
        }
    }
}

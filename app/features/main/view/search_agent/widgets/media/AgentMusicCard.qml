pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The chat's card for a song the agent made, one take at a time: the cover with its
// play button (arrows between takes), the progress bar with both clocks (a tap seeks
// while this take plays), the title bar with "Generating" or the take counter, and the
// tray: Title, Style and Lyrics, then Regenerate, Download, Edit, Publish or Unpublish
// and Share. pending is the placeholder while a song is being made; compact leaves only
// a low stage and the progress bar.
//
// attachment is the item's JSON (MediaAttachment.toJson); chat the chat controller,
// which makes new takes and keeps the published marks.
Item {
    id: card
    property var attachment: ({})
    property var chat: null
    property bool pending: false
    property bool compact: false
    property bool trayOpen: false
    // At most 340 logical pixels, whatever the window's scale.
    readonly property real cardWidth: Math.min(width, 340)

    objectName: "agentMusicCard"
    implicitWidth: 340
    implicitHeight: panel.height + 2 * QmScale.w(6)

    AgentMusicCardState {
        id: musicState
        attachment: card.attachment
        chat: card.chat
        pending: card.pending
        onNotice: (text, isError, ms) => saving.showNotice(text, isError, ms)
    }
    MediaSaveAction { id: saving; objectName: "musicSaveAction" }
    ThreadNotice { source: saving; owner: card }

    function seed() {
        if (!tray.item)
            tray.setSource("AgentMusicTray.qml", { musicState: musicState, card: card, saving: saving })
        const fields = tray.item as AgentMusicTray
        if (!musicState.seedFields())
            return
        for (const [field, value] of [[fields.titleField, musicState.seedTitle()], [fields.styleField, musicState.seedStyle()], [fields.lyricsField, musicState.seedLyrics()]]) {
            field.text = value
            field.editor.cursorPosition = 0
            field.editor.deselect()
        }
    }
    function download() {
        if (musicState.canDownload)
            saving.save("audio", musicState.downloadName, musicState.url)
        else
            saving.showNotice("This song is still being made. Try again in a moment.", true)
    }
    onTrayOpenChanged: if (trayOpen) seed()
    Connections {
        target: musicState
        function onChanged() { if (card.trayOpen) card.seed() }
    }

    QmCardPanel {
        id: panel
        y: QmScale.w(6)
        width: card.cardWidth
        height: column.height
        // The contents cut to the frame's rounded corners.
        roundedClip: true

        Column {
            id: column
            width: parent.width

            // The stage.
            Item {
                id: stage
                objectName: "music_stage"
                width: parent.width
                height: card.compact ? QmScale.w(104) : width
                clip: true

                readonly property string coverAddress: MediaAddress.resolve(musicState.cover)
                // Without a cover: deep violet to violet, corner to corner, with a large equaliser.
                QmDiagonalFill {
                    objectName: "music_cover_fallback"
                    anchors.fill: parent
                    visible: stage.coverAddress.length === 0
                    from: "#3B1F6E"
                    to: "#8B5CF6"
                    QmFaIcon {
                        objectName: "music_cover_equaliser"
                        anchors.centerIn: parent
                        visible: !musicState.busy
                        text: "\ue473"
                        size: card.compact ? QmScale.sp(28) : QmScale.sp(96)
                        color: Qt.rgba(1, 1, 1, 0.14)
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    visible: stage.coverAddress.length > 0 && !cover.ready
                    color: QmTone.fieldFill
                }
                QuietImage {
                    id: cover
                    objectName: "music_cover"
                    anchors.fill: parent
                    visible: ready
                    address: stage.coverAddress
                    // Decoded at the screen's width, as the image card's pictures are, and
                    // cut to the stage's shape when decoded.
                    decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, Screen.width)
                    coverHeight: stage.width > 0 ? Math.round(decodeWidth * stage.height / stage.width) : 0
                    fillMode: Image.PreserveAspectCrop
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: stage.coverAddress.length > 0 && !musicState.busy
                    onClicked: musicState.toggle()
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.0) }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.45) }
                    }
                }
                Loader {
                    anchors.fill: parent
                    active: musicState.busy
                    source: "../AgentSheen.qml"
                }
                Column {
                    objectName: "music_composing"
                    visible: musicState.busy
                    anchors.centerIn: parent
                    spacing: QmScale.w(8)
                    QmFaIcon { objectName: "music_composing_equaliser"; anchors.horizontalCenter: parent.horizontalCenter; text: "\ue473"; size: QmScale.sp(22); color: "#FFFFFF" }
                    Text {
                        objectName: "music_composing_line"
                        text: musicState.composingLine
                        color: "#FFFFFF"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(13)
                        font.weight: Font.DemiBold
                    }
                }
                Rectangle {
                    id: playButton
                    objectName: "music_play"
                    visible: !musicState.busy
                    anchors.centerIn: parent
                    width: QmScale.w(52)
                    height: width
                    radius: width / 2
                    color: Qt.rgba(0, 0, 0, 0.45)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.5)
                    Loader {
                        objectName: "music_play_loading"
                        anchors.centerIn: parent
                        width: QmScale.w(24)
                        height: width
                        active: musicState.loading
                        visible: active
                        source: "../CardSpinner.qml"
                    }
                    QmFaIcon {
                        objectName: "music_play_icon"
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: musicState.playing ? 0 : QmScale.w(2)
                        visible: !musicState.loading
                        text: musicState.playing ? "\uf04c" : "\uf04b"
                        size: QmScale.sp(18)
                        color: "#FFFFFF"
                    }
                    // Held while loading, so a tap on the spinner does not reach the
                    // cover beneath.
                    MouseArea {
                        objectName: "music_play_area"
                        anchors.fill: parent
                        cursorShape: musicState.loading ? Qt.ArrowCursor : Qt.PointingHandCursor
                        onClicked: if (!musicState.loading) musicState.toggle()
                    }
                }
                Repeater {
                    model: !musicState.busy && musicState.takeCount >= 2 ? [-1, 1] : []
                    delegate: Rectangle {
                        id: arrow
                        required property int modelData
                        readonly property bool enabledNow: modelData < 0 ? musicState.index >= 1 : musicState.index < musicState.takeCount - 1
                        objectName: modelData < 0 ? "music_previous" : "music_next"
                        x: modelData < 0 ? QmScale.w(10) : stage.width - width - QmScale.w(10)
                        anchors.verticalCenter: parent.verticalCenter
                        width: QmScale.w(32)
                        height: width
                        radius: width / 2
                        color: Qt.rgba(0, 0, 0, 0.45)
                        opacity: enabledNow ? 1 : 0.4
                        Text {
                            anchors.centerIn: parent
                            text: arrow.modelData < 0 ? "\u2039" : "\u203A"
                            color: "#FFFFFF"
                            font.pixelSize: QmScale.sp(20)
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: arrow.enabledNow
                            onClicked: musicState.pick(musicState.index + arrow.modelData)
                        }
                    }
                }
            }

            // The progress bar.
            Item {
                objectName: "music_progress"
                visible: !musicState.busy && musicState.takeCount > 0
                width: parent.width
                height: visible ? QmScale.w(40) : 0
                Rectangle {
                    id: track
                    objectName: "music_progress_track"
                    x: QmScale.w(12)
                    y: QmScale.w(12)
                    width: parent.width - 2 * QmScale.w(12)
                    height: QmScale.w(4)
                    radius: height / 2
                    color: QmTone.withAlpha(QmTone.cardText, 0.12)
                    Rectangle {
                        objectName: "music_progress_fill"
                        width: parent.width * musicState.fill
                        height: parent.height
                        radius: parent.radius
                        color: QmTone.accent
                    }
                    MouseArea {
                        objectName: "music_progress_seek"
                        anchors.fill: parent
                        anchors.topMargin: -QmScale.w(10)
                        anchors.bottomMargin: -QmScale.w(10)
                        onClicked: mouse => {
                            if (track.width > 0)
                                musicState.seekTo(mouse.x / track.width)
                        }
                    }
                }
                Text {
                    objectName: "music_position"
                    x: QmScale.w(12)
                    anchors.top: track.bottom
                    anchors.topMargin: QmScale.w(6)
                    text: musicState.positionText
                    color: QmTone.cardSubtext
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(11)
                }
                Text {
                    objectName: "music_total"
                    anchors.right: parent.right
                    anchors.rightMargin: QmScale.w(12)
                    anchors.top: track.bottom
                    anchors.topMargin: QmScale.w(6)
                    text: musicState.totalText
                    color: QmTone.cardSubtext
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(11)
                }
            }

            // The title bar.
            Item {
                id: bar
                objectName: "music_bar"
                visible: !card.compact || card.pending
                width: parent.width
                height: visible ? QmScale.w(40) : 0
                Text {
                    objectName: "music_title"
                    visible: !card.pending
                    x: QmScale.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - chip.width - QmScale.w(44)
                    text: musicState.barTitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: QmTone.cardText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(14)
                    font.weight: Font.DemiBold
                }
                QmStatusPill {
                    id: chip
                    objectName: "music_chip"
                    visible: musicState.chip.length > 0
                    x: card.pending ? QmScale.w(12) : parent.width - width - QmScale.w(36)
                    anchors.verticalCenter: parent.verticalCenter
                    label: musicState.chip
                    tone: musicState.chip === "Generating" ? QmTone.waiting : QmTone.muted
                }
                Text {
                    objectName: "music_chevron"
                    visible: !card.pending
                    anchors.right: parent.right
                    anchors.rightMargin: QmScale.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2304"
                    rotation: card.trayOpen ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 160 } }
                    color: QmTone.cardSubtext
                    font.pixelSize: QmScale.sp(14)
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !card.pending
                    onClicked: card.trayOpen = !card.trayOpen
                }
            }

            // The tray.
            Item {
                id: trayHolder
                objectName: "music_tray"
                width: parent.width
                height: card.trayOpen && !card.compact && !card.pending ? tray.height : 0
                clip: true
                visible: height > 0
                Behavior on height { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }

                Loader {
                    id: tray
                    objectName: "music_tray_loader"
                    x: QmScale.w(12)
                    width: parent.width - 2 * QmScale.w(12)
                    height: item ? (item as AgentMusicTray).implicitHeight : 0
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// Choosing the clip of a track that a music video is made from: the track, length
// presets, the bar with its two handles and the box between them, playback that
// repeats the clip, an optional creative brief, then "Generate Video".
// openFor(musicId) opens it; accepted(result) hands back the clip.
Popup {
    id: dialog
    objectName: "musicTrimDialog"
    readonly property alias trim: trimState
    signal accepted(var result)

    function openFor(musicId) {
        if (!trimState.open(musicId))
        return false
        open()
        return true
    }

    MusicTrimState { id: trimState }

    parent: Overlay.overlay
    modal: true
    focus: true
    width: Math.min(480, parent ? parent.width - 32 : 480)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(16, (parent.height - height) / 2) : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onClosed: trimState.close()
    background: Rectangle {
        radius: 16
        color: QmDt.elevatedBg
        border.width: 1
        border.color: QmDt.border
        // A tap on the dialog outside its controls takes the focus off the brief (and
        // stays in the dialog: a tap handler here would hand it to what is under it too).
        MouseArea { anchors.fill: parent; onClicked: brief.focus = false }
    }

    Column {
        width: dialog.availableWidth
        spacing: 0
        Item {
            width: parent.width
            height: 64
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    width: 36; height: 36; radius: 10
                    color: QmDt.accentSubtle
                    QmFaIcon { anchors.centerIn: parent; objectName: "musicTrimHeaderIcon"; text: "\ue473"; size: 16; color: QmDt.accent }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    QmDtText { objectName: "musicTrimTitle"; text: "Trim Audio"; font.pixelSize: 16; font.weight: 600 }
                    QmDtText { text: "Select a clip to animate"; color: QmDt.textSecondary; font.pixelSize: 12 }
                }
            }
            QmIconButton {
                objectName: "musicTrimClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                icon: "\uf00d"
                onTapped: dialog.close()
            }
        }
        Rectangle { width: parent.width; height: 1; color: QmDt.border }
        // The body scrolls when the dialog would pass 85 % of the window's height.
        Flickable {
            id: trimBody
            objectName: "musicTrimBody"
            readonly property real chrome: 64 + 1 + 1 + actionBar.height
            width: parent.width
            height: Math.min(bodyColumn.implicitHeight,
                Math.max(120, (dialog.parent ? dialog.parent.height : 800) * 0.85 - chrome))
            contentHeight: bodyColumn.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            // Dragging the body takes the focus off the brief.
            onMovementStarted: brief.focus = false
            Column {
                id: bodyColumn
                width: parent.width - 40
                x: 20
                topPadding: 16
                bottomPadding: 16
                spacing: 16
                Row {
                    spacing: 12
                    // The track's larger artwork, made afresh each time the dialog opens: the
                    // bytes it carries, its audio's cached picture, its artwork address,
                    // then once the picture inside its audio file; shown at its own size.
                    Item {
                        id: trackArt
                        objectName: "musicTrimArtwork"
                        readonly property string sharedTag: "track_art_" + trimState.musicId
                        readonly property real edge: 56
                        width: edge
                        height: edge
                        SoftShadow {
                            anchors.fill: parent
                            radius: 12
                            color: Qt.rgba(0, 0, 0, QmDt.light ? 0.12 : 0.35)
                            offsetY: 2
                            blur: 8
                        }
                        Repeater {
                            id: artTiles
                            model: dialog.visible && trimState.isOpen ? 1 : 0
                            delegate: Rectangle {
                                width: trackArt.edge
                                height: trackArt.edge
                                radius: 12
                                clip: true
                                color: QmDt.panelBg
                                border.width: 1
                                border.color: QmDt.border
                                MusicArtworkState {
                                    id: artState
                                    enhanced: true
                                    edge: trackArt.edge
                                    embeddedArt: trimState.embeddedArt
                                    artworkUrl: trimState.artworkUrl
                                    fileUrl: trimState.fileUrl
                                }
                                // The picture through the tile's rounded corners, cut by a painted
                                // path, which every scene graph draws (a mask effect draws nothing
                                // on the software one).
                                QmRoundImage {
                                    id: artPicture
                                    objectName: "musicTrimArtworkPicture"
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    radius: 11
                                    source: artState.source
                                    visible: artPicture.status === Image.Ready
                                }
                                QmSpinner {
                                    objectName: "musicTrimArtworkSpinner"
                                    anchors.centerIn: parent
                                    visible: artState.loading && artPicture.status !== Image.Ready
                                    running: visible
                                    width: 20
                                    height: 20
                                    strokeWidth: 2
                                    color: "#3B82F6"
                                }
                                QmFaIcon {
                                    objectName: "musicTrimArtworkNote"
                                    anchors.centerIn: parent
                                    visible: !artState.loading && artPicture.status !== Image.Ready
                                    text: "\uf001"
                                    size: trackArt.edge * 0.4
                                    color: QmDt.textSecondary
                                }
                            }
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: bodyColumn.width - trackArt.width - 12
                        QmDtText { objectName: "musicTrimTrack"; width: parent.width; text: trimState.trackTitle; font.weight: 600 }
                        QmDtText { objectName: "musicTrimArtist"; width: parent.width; text: trimState.artist; color: QmDt.textSecondary }
                    }
                }
                QmSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: trimState.loading
                    running: visible
                    width: 32; height: 32
                    color: QmDt.accent
                }
                Rectangle {
                    objectName: "musicTrimError"
                    visible: !trimState.loading && trimState.error.length > 0
                    width: parent.width
                    height: errorText.implicitHeight + 24
                    radius: 10
                    color: Qt.rgba(QmDt.danger.r, QmDt.danger.g, QmDt.danger.b, 0.12)
                    QmFaIcon {
                        id: errorIcon
                        objectName: "musicTrimErrorIcon"
                        x: 12
                        y: 12
                        text: "\uf06a"
                        size: 16
                        color: QmDt.danger
                    }
                    QmDtText {
                        id: errorText
                        objectName: "musicTrimErrorText"
                        anchors.fill: parent
                        anchors.margins: 12
                        anchors.leftMargin: 12 + errorIcon.width + 8
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        maximumLineCount: 4
                        color: QmDt.danger
                        text: trimState.error.length > 0 ? trimState.error : "Unknown Error"
                    }
                }
                Column {
                    objectName: "musicTrimEditor"
                    visible: !trimState.loading && trimState.error.length === 0
                    width: parent.width
                    spacing: 14
                    Flickable {
                        width: parent.width
                        height: 30
                        contentWidth: chips.implicitWidth
                        clip: true
                        Row {
                            id: chips
                            spacing: 8
                            Repeater {
                                model: trimState.presets
                                delegate: Rectangle {
                                    id: chip
                                    required property var modelData
                                    required property int index
                                    objectName: "musicTrimPreset_" + index
                                    readonly property bool selected: modelData.selected
                                    width: chipLabel.implicitWidth + 24
                                    height: 28
                                    radius: 14
                                    color: selected ? Qt.rgba(0.23, 0.51, 0.96, 0.14) : "transparent"
                                    border.width: 1
                                    border.color: selected ? "#3B82F6" : QmDt.border
                                    QmDtText {
                                        id: chipLabel
                                        lineHeight: 1
                                        anchors.centerIn: parent
                                        text: chip.modelData.label
                                        font.weight: chip.selected ? 600 : 400
                                        color: chip.selected ? "#3B82F6" : QmDt.textSecondary
                                    }
                                    QmSheetTapHandler { onTapped: trimState.setDurationPreset(chip.modelData.value) }
                                }
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: 18
                        QmDtText { objectName: "musicTrimStart"; anchors.left: parent.left; text: trimState.startLabel; color: QmDt.textSecondary }
                        QmDtText { objectName: "musicTrimDuration"; anchors.horizontalCenter: parent.horizontalCenter; text: trimState.durationLabel; font.weight: 600 }
                        QmDtText { objectName: "musicTrimEnd"; anchors.right: parent.right; text: trimState.endLabel; color: QmDt.textSecondary }
                    }
                    Rectangle {
                        id: bar
                        objectName: "musicTrimBar"
                        width: parent.width
                        height: 70
                        radius: 10
                        color: Qt.rgba(0, 0, 0, 0.35)
                        clip: true
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 8
                            spacing: (bar.width - 16 - 40 * 2) / 39
                            Repeater {
                                model: 40
                                delegate: Rectangle {
                                    required property int index
                                    width: 2
                                    height: (index % 5) * 8 + 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: Qt.rgba(1, 1, 1, 0.35)
                                }
                            }
                        }
                        Rectangle {
                            objectName: "musicTrimSelection"
                            x: trimState.startRatio * bar.width
                            width: (trimState.endRatio - trimState.startRatio) * bar.width
                            height: bar.height
                            color: Qt.rgba(0.23, 0.51, 0.96, 0.25)
                            Rectangle { width: parent.width; height: 2; color: "#3B82F6" }
                            Rectangle { width: parent.width; height: 2; anchors.bottom: parent.bottom; color: "#3B82F6" }
                            DragHandler {
                                id: boxDrag
                                target: null
                                xAxis.enabled: true
                                yAxis.enabled: false
                                property real last: 0
                                onActiveChanged: last = 0
                                onTranslationChanged: { trimState.dragBox(translation.x - last, bar.width); last = translation.x }
                            }
                        }
                        Rectangle {
                            visible: trimState.playheadRatio >= 0
                            x: Math.max(0, trimState.playheadRatio) * bar.width
                            width: 2
                            height: bar.height
                            color: "#EF4444"
                        }
                        Repeater {
                            model: ["start", "end"]
                            delegate: Item {
                                id: handle
                                required property string modelData
                                objectName: "musicTrimHandle_" + modelData
                                x: (modelData === "start" ? trimState.startRatio : trimState.endRatio) * bar.width - 10
                                width: 20
                                height: bar.height
                                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 3; height: parent.height; color: "#3B82F6" }
                                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 12; height: 4; radius: 2; color: "#3B82F6" }
                                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.bottom; width: 12; height: 4; radius: 2; color: "#3B82F6" }
                                DragHandler {
                                    target: null
                                    yAxis.enabled: false
                                    property real last: 0
                                    onActiveChanged: last = 0
                                    onTranslationChanged: {
                                        if (handle.modelData === "start")
                                        trimState.dragStart(translation.x - last, bar.width)
                                        else
                                        trimState.dragEnd(translation.x - last, bar.width)
                                        last = translation.x
                                    }
                                }
                            }
                        }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 20
                        QmIconButton { objectName: "musicTrimBack"; anchors.verticalCenter: parent.verticalCenter; icon: "\uf2ea"; onTapped: trimState.skipBack() }
                        Rectangle {
                            objectName: "musicTrimPlay"
                            width: 52; height: 52; radius: 26
                            color: QmDt.accent
                            QmFaIcon { anchors.centerIn: parent; text: trimState.playing ? "\uf04c" : "\uf04b"; size: 18; color: QmDt.onAccent }
                            QmSheetTapHandler { onTapped: trimState.togglePlayPause() }
                        }
                        QmIconButton { objectName: "musicTrimForward"; anchors.verticalCenter: parent.verticalCenter; icon: "\uf2f9"; onTapped: trimState.skipForward() }
                    }
                    Row {
                        spacing: 6
                        QmFaIcon { text: "\uf0d0"; size: 13; color: QmDt.accent; anchors.verticalCenter: parent.verticalCenter }
                        QmDtText { text: "Creative Brief"; font.weight: 600 }
                        QmDtText { text: "(optional)"; color: QmDt.textTertiary }
                    }
                    Rectangle {
                        width: parent.width
                        height: 64
                        radius: 8
                        color: QmDt.inputBg
                        border.width: 1
                        border.color: brief.activeFocus ? QmDt.focusRing : QmDt.border
                        TextEdit {
                            id: brief
                            objectName: "musicTrimBrief"
                            anchors.fill: parent
                            anchors.margins: 8
                            wrapMode: TextEdit.Wrap
                            color: QmDt.textPrimary
                            font.family: QmDt.fontFamily
                            font.pixelSize: 13
                            clip: true
                            onTextChanged: {
                                if (text.length > 500)
                                text = text.substring(0, 500)
                                trimState.brief = text
                            }
                        }
                        QmDtText {
                            anchors.fill: parent
                            anchors.margins: 8
                            visible: brief.text.length === 0
                            wrapMode: Text.Wrap
                            elide: Text.ElideNone
                            maximumLineCount: 2
                            color: QmDt.textTertiary
                            text: "e.g. Avatar flying through space in a spaceship, neon lights trailing behind..."
                        }
                        QmDtText {
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 6
                            font.pixelSize: 11
                            color: QmDt.textTertiary
                            text: brief.text.length + "/500"
                        }
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: QmDt.border }
        Row {
            id: actionBar
            x: 20
            width: parent.width - 40
            topPadding: 12
            bottomPadding: 16
            spacing: 8
            QmGhostButton {
                objectName: "musicTrimCancel"
                width: (parent.width - 8) / 3
                label: "Cancel"
                onTapped: dialog.close()
            }
            QmButton {
                objectName: "musicTrimGenerate"
                width: (parent.width - 8) * 2 / 3
                icon: trimState.canGenerate ? "\uf0d0" : "\uf071"
                label: trimState.canGenerate ? "Generate Video" : "Too Short"
                hasAction: trimState.canGenerate
                // Blue, lighter to deeper, while it can start; grey while the clip is too short.
                fillGradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#3B82F6" }
                    GradientStop { position: 1; color: "#1D4ED8" }
                }
                disabledFill: "#9E9E9E"
                onTapped: {
                    const result = trimState.result()
                    brief.focus = false
                    dialog.accepted(result)
                    dialog.close()
                }
            }
        }
    }
}

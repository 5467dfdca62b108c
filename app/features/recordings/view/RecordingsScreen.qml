pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The person's library of recordings: the audio tab (recordings by day, each opening
// into its segments and transcripts) and the video tab (teleprompter takes). Nothing
// is captured on this computer; the capture button says where recording happens.
// The screen owns its controllers while it is open.
Item {
    id: screen
    objectName: "recordingsScreen"
    property var page: ({})
    readonly property RecordingsScreenModel library: lib
    readonly property bool video: lib.tab === "video"

    RecordingsScreenModel { id: lib }

    Rectangle { anchors.fill: parent; color: lib.isRecording ? "black" : AppTheme.solidBackgroundColor }

    Text {
        id: title
        objectName: "recordingsTitle"
        x: 20
        y: 16
        text: lib.isRecording ? "Record" : "Library"
        color: lib.isRecording ? "white" : AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 22
        font.weight: Font.Bold
        z: 2
    }

    // Audio | Video, each with its count once there is one.
    Rectangle {
        id: tabs
        objectName: "recordingsTabs"
        visible: !lib.isRecording
        x: 16
        y: 58
        width: parent.width - 32
        height: 42
        radius: 12
        color: AppTheme.cardColor
        border.color: AppTheme.cardBorderColor
        Row {
            anchors.fill: parent
            anchors.margins: 3
            Repeater {
                model: [
                    { tab: "audio", label: "Audio", icon: "\uf130", count: screen.library.audioCount },
                    { tab: "video", label: "Video", icon: "\uf03d", count: screen.library.videoCount }
                ]
                Rectangle {
                    id: segment
                    required property var modelData
                    readonly property bool selected: screen.library.tab === modelData.tab
                    objectName: "recordingsTab_" + modelData.tab
                    width: (tabs.width - 6) / 2
                    height: tabs.height - 6
                    radius: 10
                    color: selected ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.16)
                                    : "transparent"
                    Behavior on color { ColorAnimation { duration: 180 } }
                    Row {
                        anchors.centerIn: parent
                        spacing: 7
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.modelData.icon
                            color: segment.selected ? AppTheme.accentColor : AppTheme.textSecondary
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 13
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.modelData.label
                            color: segment.selected ? AppTheme.accentColor : AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: segment.selected ? Font.Bold : Font.Medium
                        }
                        Rectangle {
                            objectName: "recordingsTabCount_" + segment.modelData.tab
                            visible: segment.modelData.count > 0
                            anchors.verticalCenter: parent.verticalCenter
                            radius: 9
                            height: 18
                            width: countText.implicitWidth + 12
                            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.18)
                            Text {
                                id: countText
                                anchors.centerIn: parent
                                text: segment.modelData.count
                                color: AppTheme.accentColor
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    TapHandler { onTapped: screen.library.select(segment.modelData.tab) }
                }
            }
        }
    }

    // Both tabs stay alive, so each keeps its scroll position and collapsed days.
    Item {
        id: pages
        visible: !lib.isRecording
        anchors.top: tabs.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width

        Item {
            objectName: "audioTab"
            anchors.fill: parent
            visible: !screen.video
            RecordingsListSkeleton { visible: lib.loading; width: parent.width }
            RecordingsEmptyState {
                objectName: "audioEmpty"
                anchors.fill: parent
                visible: !lib.loading && lib.audioCount === 0
                icon: "\uf130"
                title: "No recordings yet"
                message: "Tap Record to capture a conversation or a thought. Recordings are saved automatically — transcribe them later, segment by segment."
            }
            RecordingsAudioTab {
                anchors.fill: parent
                visible: !lib.loading && lib.audioCount > 0
                library: lib
                onOpenEditor: (recordingId, segmentId) => screen.openEditor(recordingId, segmentId)
                onMenuRequested: (recordingId, title, tile) => recordingMenu.show(recordingId, title, tile)
            }
        }
        Item {
            objectName: "videoTab"
            anchors.fill: parent
            visible: screen.video
            RecordingsGridSkeleton { visible: lib.videoLoading; width: parent.width }
            Column {
                objectName: "videoRetry"
                anchors.centerIn: parent
                visible: !lib.videoLoading && lib.videoLoadFailed && lib.videoShown === 0
                spacing: 10
                Text {
                    text: "Couldn't load your takes."
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Retry"
                    onClicked: lib.reloadVideo()
                }
            }
            RecordingsEmptyState {
                objectName: "videoEmpty"
                anchors.fill: parent
                visible: !lib.videoLoading && !lib.videoLoadFailed && lib.videoShown === 0
                icon: "\uf03d"
                title: "No videos yet"
                message: "Tap Record video to film a piece to camera. The teleprompter scrolls your script as you speak, and every take is kept so you can pick the one you like."
            }
            RecordingsVideoGrid {
                anchors.fill: parent
                visible: !lib.videoLoading && lib.videoShown > 0
                library: lib
                onPlay: takeId => screen.playTake(takeId)
                onMenuRequested: (take, tile) => takeMenu.show(take, tile)
            }
        }
    }

    Rectangle {
        id: capture
        objectName: "recordingsCapture"
        visible: !lib.isRecording
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        height: 52
        width: captureRow.implicitWidth + 40
        radius: 26
        color: AppTheme.accentColor
        Row {
            id: captureRow
            anchors.centerIn: parent
            spacing: 9
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: screen.video ? "\uf03d" : "\uf130"
                color: "white"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 15
            }
            Text {
                objectName: "recordingsCaptureLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: screen.video ? "Record video" : "Record"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
        }
        TapHandler { onTapped: screen.video ? lib.recordVideo() : lib.recordAudio() }
    }

    // While a capture runs, the stage stands in for the library.
    Loader {
        id: stage
        anchors.fill: parent
    }
    Connections {
        target: lib
        function onAudioStateChanged() {
            if (lib.isRecording && !stage.item)
                stage.setSource("RecordingStage.qml", { library: lib })
            else if (!lib.isRecording && stage.item)
                stage.source = ""
        }
    }

    // One rename and delete menu for every recording.
    Menu {
        id: recordingMenu
        objectName: "recordingTileMenu"
        property string recordingId
        property string recordingTitle
        function show(id, name, tile) {
            recordingId = id
            recordingTitle = name
            popup(tile, tile.width - 190, 40)
        }
        background: Rectangle { implicitWidth: 180; radius: 10; color: AppTheme.sheetBackground }
        MenuItem {
            objectName: "recordingRename"
            text: "Rename"
            height: 48
            contentItem: Row {
                leftPadding: 16
                spacing: 12
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    horizontalAlignment: Text.AlignHCenter
                    objectName: "recordingRenameIcon"
                    text: "\uf303"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 18
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Rename"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                }
            }
            onTriggered: {
                renameDialog.recordingId = recordingMenu.recordingId
                renameDialog.fieldText = recordingMenu.recordingTitle
                renameDialog.ask()
            }
        }
        MenuItem {
            objectName: "recordingDelete"
            text: "Delete"
            height: 48
            contentItem: Row {
                leftPadding: 16
                spacing: 12
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    horizontalAlignment: Text.AlignHCenter
                    objectName: "recordingDeleteIcon"
                    text: "\uf2ed"
                    color: "#D64545"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Regular"
                    font.pixelSize: 18
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Delete"
                    color: "#D64545"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                }
            }
            onTriggered: {
                deleteDialog.recordingId = recordingMenu.recordingId
                deleteDialog.ask()
            }
        }
    }
    RecordingsDialog {
        id: deleteDialog
        objectName: "recordingDeleteDialog"
        property string recordingId
        title: "Delete recording?"
        message: "This permanently removes the audio and all transcripts."
        confirmText: "Delete"
        confirmColor: "#D64545"
        onAccepted: lib.deleteRecording(recordingId)
    }
    RecordingsDialog {
        id: renameDialog
        objectName: "recordingRenameDialog"
        property string recordingId
        title: "Rename"
        confirmText: "Save"
        withField: true
        fieldHint: "Recording name"
        onAccepted: lib.rename(recordingId, fieldText)
    }

    // One menu for every take: star, rename the script, save to Photos, delete.
    Menu {
        id: takeMenu
        objectName: "takeMenu"
        property var take: ({})
        function show(entry, tile) {
            take = entry
            popup(tile, tile.width - 210, 32)
        }
        background: Rectangle { implicitWidth: 200; radius: 10; color: AppTheme.sheetBackground }
        TakeMenuItem {
            objectName: "takeFavourite"
            text: takeMenu.take.favourite ? "Remove star" : "Star this take"
            glyph: "\uf005"
            glyphStyle: takeMenu.take.favourite ? "Solid" : "Regular"
            onTriggered: lib.toggleFavourite(takeMenu.take.id)
        }
        TakeMenuItem {
            objectName: "takeRename"
            text: "Rename script"
            glyph: "\uf303"
            onTriggered: {
                renameTake.takeId = takeMenu.take.id
                renameTake.message = lib.renameLine(takeMenu.take.id)
                renameTake.fieldText = takeMenu.take.title
                renameTake.ask()
            }
        }
        TakeMenuItem {
            objectName: "takePhotos"
            text: "Save to Photos"
            glyph: "\uf302"
            glyphStyle: "Regular"
            onTriggered: lib.saveToPhotos(takeMenu.take.id)
        }
        TakeMenuItem {
            objectName: "takeDelete"
            text: "Delete"
            glyph: "\uf2ed"
            glyphStyle: "Regular"
            danger: true
            onTriggered: {
                removeTake.takeId = takeMenu.take.id
                removeTake.ask()
            }
        }
    }
    // A take menu entry: an 18 px icon, 10 px of space, then the label; red for the danger entry.
    component TakeMenuItem: MenuItem {
        id: entry
        property string glyph
        property string glyphStyle: "Solid"
        property bool danger: false
        readonly property color tone: danger ? "#D64545" : AppTheme.textPrimary
        height: 48
        contentItem: Row {
            leftPadding: 16
            spacing: 10
            Text {
                objectName: "takeMenuIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                horizontalAlignment: Text.AlignHCenter
                text: entry.glyph
                color: entry.tone
                font.family: AppTheme.iconFontFamily
                font.styleName: entry.glyphStyle
                font.pixelSize: 18
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                color: entry.tone
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
        }
    }
    RecordingsDialog {
        id: removeTake
        property string takeId
        title: "Delete this take?"
        message: "The video file is removed from this device. Your script is kept."
        confirmText: "Delete"
        confirmColor: "#D64545"
        onAccepted: lib.deleteTake(takeId)
    }
    RecordingsDialog {
        id: renameTake
        property string takeId
        title: "Rename"
        confirmText: "Save"
        withField: true
        fieldHint: "Script name"
        onAccepted: lib.renameScript(takeId, fieldText)
    }

    // The transcript editor, over the library while it is open.
    Loader {
        id: editorPage
        objectName: "transcriptEditorPage"
        anchors.fill: parent
        z: 5
    }
    Connections {
        target: editorPage.item
        ignoreUnknownSignals: true
        function onBack() { editorPage.source = "" }
        function onMessage(title, text) { screen.showMessage(title, text) }
    }
    function openEditor(recordingId, segmentId) {
        editorPage.setSource("TranscriptEditorScreen.qml",
                             { title: lib.titleOf(recordingId), recordingId: recordingId, segmentId: segmentId,
                               messageSink: lib })
    }

    // A take plays full screen over a black scrim.
    Popup {
        id: player
        objectName: "takePlayer"
        property string path
        property string title
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        background: Rectangle { color: "black" }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.87) }
        onClosed: video.source = ""
        Item {
            anchors.fill: parent
            Loader {
                id: video
                anchors.fill: parent
            }
            Row {
                x: 8
                y: 8
                spacing: 10
                Rectangle {
                    width: 36
                    height: 36
                    radius: 18
                    color: Qt.rgba(0, 0, 0, 0.4)
                    Text { anchors.centerIn: parent; text: "\uf00d"; color: "white"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15 }
                    QmSheetTapHandler { onTapped: player.close() }
                }
                Text {
                    objectName: "takePlayerTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: player.width - 8 - 36 - 10 - 16
                    text: player.title
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
        }
    }
    function playTake(takeId) {
        const path = lib.playTake(takeId)
        if (path.length === 0)
            return
        player.path = path
        player.title = lib.takeTitle(takeId)
        video.setSource("qrc:/qt/qml/Quillmere/widgets/video/VideoPlayerWidget.qml",
                        { source: "file://" + path, autoplay: true, looping: false })
        player.open()
    }

    // One snack bar at a time, titled by the action that answered.
    property string snackTitle
    property string snackText
    function showMessage(title, text) {
        snackTitle = title
        snackText = text
        snackTimer.restart()
    }
    Connections {
        target: lib
        function onMessageChanged() { if (lib.message.length > 0) screen.showMessage(lib.messageTitle, lib.message) }
    }
    Timer { id: snackTimer; interval: 4000; onTriggered: screen.snackText = "" }
    Rectangle {
        objectName: "recordingsSnack"
        visible: screen.snackText.length > 0
        z: 10
        x: 12
        width: parent.width - 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        height: snackColumn.implicitHeight + 24
        radius: 12
        color: AppTheme.isLightMode ? "#2B2B30" : "#EDEDF0"
        Column {
            id: snackColumn
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 3
            Text {
                objectName: "recordingsSnackTitle"
                text: screen.snackTitle
                color: AppTheme.isLightMode ? "white" : "black"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            Text {
                objectName: "recordingsSnackText"
                width: parent.width
                wrapMode: Text.WordWrap
                text: screen.snackText
                color: AppTheme.isLightMode ? "#E6E6EA" : "#303036"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        TapHandler { onTapped: screen.snackText = "" }
    }
}

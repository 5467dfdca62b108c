import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The chat's composer: the attachment previews, the text field and the action
// buttons. Enter sends, Shift+Enter breaks the line, Ctrl+V also takes a picture from
// the clipboard. While a turn runs the primary button stops it; with text typed a
// send button stands beside it.
Item {
    id: composer
    property AgentChatScreen screen
    readonly property var chat: screen ? screen.controller : null
    readonly property bool hasText: field.text.trim() !== ""
    readonly property int fileCount: chat ? chat.pendingAttachments.count : 0
    readonly property bool hasFiles: fileCount > 0
    readonly property bool canStop: chat !== null && chat.canStopTurn
    readonly property bool light: AgentChatPalette.light
    readonly property bool recording: chat !== null && chat.isRecording
    readonly property bool adding: chat !== null && chat.isAddingAttachments
    readonly property color coral: "#FFFF6B6B"

    function easeInOut(t) { return t < 0.5 ? 2 * t * t : 1 - Math.pow(-2 * t + 2, 2) / 2 }

    // Text a caller left in the composer is sent 300 ms after it is shown.
    Component.onCompleted: if (screen) screen.composerShown()

    implicitHeight: column.implicitHeight + QmScale.w(16)

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: QmScale.w(12) }
        spacing: QmScale.w(8)

        // While dictation listens: the listening bar with its pulsing dot and a Stop,
        // made when dictation starts and let go when it ends.
        // qmllint disable unqualified
        Loader {
            active: composer.recording
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: active ? implicitHeight : 0
            sourceComponent: Rectangle {
                objectName: "composer_listening_bar"
                implicitHeight: listeningRow.implicitHeight + 16
                radius: height / 2
                color: AgentChatPalette.withAlpha(composer.coral, 0.12)
                border.width: 1
                border.color: AgentChatPalette.withAlpha(composer.coral, 0.35)
                RowLayout {
                    id: listeningRow
                    anchors.verticalCenter: parent.verticalCenter
                    x: 14
                    width: parent.width - 28
                    spacing: 10
                    Rectangle {
                        objectName: "composer_listening_dot"
                        width: 8; height: 8; radius: 4
                        color: composer.coral
                        opacity: 0.35 + 0.65 * composer.easeInOut(dotLoop.value)
                        GatedLoop {
                            id: dotLoop
                            anchors.fill: parent
                            period: 900
                            reverse: true
                            budget: 3600000
                            restValue: 1
                            animate: composer.recording
                        }
                    }
                    Text {
                        objectName: "composer_listening_text"
                        Layout.fillWidth: true
                        text: "Listening \u2014 speak, then tap stop"
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.family: AgentChatPalette.family
                        font.weight: Font.DemiBold
                        font.pixelSize: QmScale.sp(12)
                        color: AgentChatPalette.muted
                    }
                    Text {
                        objectName: "composer_listening_stop"
                        text: "Stop"
                        font.family: AgentChatPalette.family
                        font.weight: Font.Bold
                        font.pixelSize: QmScale.sp(12)
                        color: composer.coral
                        TapHandler { onTapped: composer.screen.toggleDictation() }
                    }
                }
            }
        }
        // qmllint enable unqualified

        // Attachment previews; a tap on a tile or its caption opens its note sheet.
        ListView {
            objectName: "composer_attachments"
            visible: composer.hasFiles
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 62 + 18 : 0
            Layout.bottomMargin: visible ? QmScale.w(8) - column.spacing : 0
            orientation: ListView.Horizontal
            spacing: 10
            clip: false
            model: composer.chat ? composer.chat.pendingAttachments : null
            // Qt 6.4's qmllint flags ids read from inside a delegate's component.
            // qmllint disable unqualified
            delegate: Item {
                id: tileItem
                required property int index
                required property var model
                readonly property bool noted: (model.description || "").trim() !== ""
                objectName: "composer_attachment"
                width: 62
                height: 80
                Rectangle {
                    id: tile
                    objectName: "composer_attachment_tile"
                    width: 62; height: 62; radius: 10
                    color: AppTheme.inputBackground
                    border.width: tileItem.noted ? 1.5 : 1
                    border.color: tileItem.noted ? AgentChatPalette.muted : AppTheme.dividerColor
                    clip: true
                    Image {
                        id: picture
                        anchors.fill: parent
                        visible: model.type === "image" && status === Image.Ready
                        source: model.type === "image" ? (model.url || "") : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: 124
                    }
                    QmSpinner {
                        anchors.centerIn: parent
                        visible: model.type === "image" && picture.status === Image.Loading
                        width: 16; height: 16; strokeWidth: 1.6
                        color: AgentChatPalette.muted
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        visible: model.type !== "image" || picture.status === Image.Error
                        text: model.type === "video" ? "\uf008" : model.type === "image" ? "\uf03e" : "\uf83e"
                        color: AgentChatPalette.muted
                    }
                    // The pencil badge: the tile takes a note.
                    Rectangle {
                        x: 62 - 18; y: 62 - 18
                        width: 16; height: 16; radius: 8
                        color: AppTheme.scaffoldBackground
                        QmFaIcon { anchors.centerIn: parent; text: "\uf303"; size: 8; color: AgentChatPalette.muted }
                    }
                    TapHandler { onTapped: composer.openNote(tileItem.index) }
                }
                Rectangle {
                    objectName: "composer_attachment_remove"
                    x: 62 - 14; y: -6
                    width: 20; height: 20; radius: 10
                    color: AgentChatPalette.darkText
                    Accessible.role: Accessible.Button
                    Accessible.name: "Remove attachment"
                    QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: 10; color: AppTheme.scaffoldBackground }
                    TapHandler { onTapped: composer.screen.removeAttachment(tileItem.index) }
                }
                Row {
                    y: 64
                    width: 62
                    spacing: 1
                    Text {
                        objectName: "composer_attachment_caption"
                        width: Math.min(implicitWidth, 62 - 7)
                        text: tileItem.noted ? "Note added" : "Add a note"
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(9)
                        font.weight: Font.DemiBold
                        color: tileItem.noted ? AgentChatPalette.accent : AppTheme.textHint
                        elide: Text.ElideRight
                    }
                    QmFaIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        text: tileItem.noted ? "\uf078" : "\uf054"
                        size: 6
                        color: tileItem.noted ? AgentChatPalette.accent : AppTheme.textHint
                    }
                    TapHandler { onTapped: composer.openNote(tileItem.index) }
                }
            }
            // qmllint enable unqualified
        }

        Rectangle {
            objectName: "composer_box"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(48, row.implicitHeight + 8)
            radius: QmScale.w(24)
            color: AppTheme.inputBackground
            border.width: 1
            border.color: AppTheme.cardColor

            RowLayout {
                id: row
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 4 }
                spacing: 4

                AgentCircleButton {
                    objectName: "composer_attach_button"
                    glyph: composer.adding ? "" : "\u002b"
                    label: "Add an attachment"
                    enabledAction: composer.chat !== null && !composer.chat.isLoading && !composer.adding
                    glyphColor: AgentChatPalette.muted
                    Layout.alignment: Qt.AlignBottom
                    onClicked: composer.screen.attachFiles()
                    QmSpinner {
                        objectName: "composer_attach_progress"
                        visible: composer.adding
                        anchors.centerIn: parent
                        width: 18; height: 18; strokeWidth: 1.6
                        color: AgentChatPalette.muted
                    }
                    Rectangle {
                        objectName: "composer_attachment_count"
                        visible: composer.hasFiles
                        x: 26; y: 4
                        width: 14; height: 14; radius: 7
                        color: AgentChatPalette.darkText
                        border.width: 1
                        border.color: AppTheme.scaffoldBackground
                        Text {
                            anchors.centerIn: parent
                            text: composer.fileCount
                            font.pixelSize: 8
                            font.weight: Font.Black
                            color: AppTheme.scaffoldBackground
                        }
                    }
                }

                ScrollView {
                    id: fieldScroll
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBottom
                    Layout.minimumHeight: 40
                    Layout.preferredHeight: Math.min(field.implicitHeight, field.lineHeightPx * 5 + 16)
                    TextArea {
                        id: field
                        objectName: "composer_field"
                        readonly property real lineHeightPx: fontMetrics.height
                        placeholderText: composer.screen ? composer.screen.composerHint : "Message"
                        placeholderTextColor: AppTheme.textHint
                        color: AgentChatPalette.darkText
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(15)
                        wrapMode: TextEdit.Wrap
                        background: null
                        verticalAlignment: TextEdit.AlignVCenter
                        Accessible.name: placeholderText
                        text: composer.chat ? composer.chat.composerText : ""
                        onTextChanged: {
                            if (composer.chat && composer.chat.composerText !== text)
                                composer.chat.composerText = text
                        }
                        Keys.onPressed: (event) => {
                            if (composer.screen && composer.screen.composerKey(event.key, event.modifiers))
                                event.accepted = true
                        }
                        // Tab moves on and Shift+Tab back, as from any field; Ctrl+Tab types a tab.
                        activeFocusOnTab: true
                        Keys.onTabPressed: (event) => {
                            if (event.modifiers & Qt.ControlModifier)
                                field.insert(field.cursorPosition, "\t")
                            else
                                field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        }
                        Keys.onBacktabPressed: field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        FontMetrics { id: fontMetrics; font: field.font }
                        // Push-to-talk leaves dictated text here to send: focus, caret at the end.
                        Connections {
                            target: composer.chat
                            function onComposerFocusRequested() {
                                field.forceActiveFocus()
                                field.cursorPosition = field.length
                            }
                        }
                    }
                }

                AgentCircleButton {
                    objectName: "composer_mic_button"
                    glyph: composer.recording ? "\uf04d" : "\uf130"
                    label: composer.recording ? "Stop dictation" : "Dictate with voice"
                    glyphColor: composer.recording ? composer.coral : AgentChatPalette.muted
                    color: composer.recording ? AgentChatPalette.withAlpha(composer.coral, 0.12) : "transparent"
                    border.width: composer.recording ? 1 : 0
                    border.color: AgentChatPalette.withAlpha(composer.coral, 0.38)
                    Layout.alignment: Qt.AlignBottom
                    onClicked: composer.screen.toggleDictation()
                    // The pulse ring around the button while dictation listens.
                    Rectangle {
                        objectName: "composer_mic_pulse"
                        visible: composer.recording
                        anchors.centerIn: parent
                        width: 40; height: 40; radius: 20
                        color: "transparent"
                        border.width: 2
                        border.color: AgentChatPalette.withAlpha(composer.coral, 0.55)
                        scale: 0.85 + 0.45 * ringLoop.value
                        opacity: Math.max(0, Math.min(1, (1 - ringLoop.value) * 0.9))
                        GatedLoop {
                            id: ringLoop
                            anchors.fill: parent
                            period: 1200
                            budget: 3600000
                            restValue: 0
                            animate: composer.recording
                        }
                    }
                }

                // The primary action: stop while a turn can be stopped, else send.
                Rectangle {
                    objectName: "composer_stop_button"
                    visible: composer.canStop
                    width: 40; height: 40; radius: 20
                    color: "#FFDC2626"
                    opacity: composer.screen && composer.screen.stopDimmed ? 0.55 : 1
                    Layout.alignment: Qt.AlignBottom
                    Accessible.role: Accessible.Button
                    Accessible.name: composer.screen ? composer.screen.stopButtonLabel : "Stop"
                    Accessible.onPressAction: if (composer.screen && !composer.screen.stopDimmed) composer.screen.stop()
                    // Tab reaches it (a ring shows round it); Enter or Space stops.
                    activeFocusOnTab: (composer.screen !== null && !composer.screen.stopDimmed) || activeFocus
                    Keys.onSpacePressed: if (composer.screen && !composer.screen.stopDimmed) composer.screen.stop()
                    Keys.onReturnPressed: if (composer.screen && !composer.screen.stopDimmed) composer.screen.stop()
                    Keys.onEnterPressed: if (composer.screen && !composer.screen.stopDimmed) composer.screen.stop()
                    QmFaIcon { anchors.centerIn: parent; text: "\uf04d"; size: 14; color: "white" }
                    Rectangle {
                        objectName: "focusRing"
                        anchors.fill: parent
                        radius: parent.radius
                        color: "transparent"
                        border.width: 2
                        border.color: AppTheme.textPrimary
                        visible: parent.activeFocus
                    }
                    ToolTip.visible: stopHover.hovered
                    ToolTip.delay: 400
                    ToolTip.text: composer.screen ? composer.screen.stopButtonLabel : "Stop"
                    HoverHandler { id: stopHover }
                    TapHandler {
                        enabled: composer.screen !== null && !composer.screen.stopDimmed
                        onTapped: composer.screen.stop()
                    }
                }
                Rectangle {
                    id: send
                    objectName: composer.canStop ? "send_during_turn" : "composer_send_button"
                    readonly property bool active: composer.hasText || composer.hasFiles
                    visible: !composer.canStop || active
                    width: 40; height: 40; radius: 20
                    Layout.leftMargin: composer.canStop ? 2 : 0
                    Layout.alignment: Qt.AlignBottom
                    Accessible.role: Accessible.Button
                    Accessible.name: "Send"
                    Accessible.focusable: active
                    Accessible.onPressAction: if (send.active) composer.screen.submitComposer()
                    // Tab reaches it while there is something to send (a ring shows
                    // round it); Enter or Space sends.
                    activeFocusOnTab: send.active || send.activeFocus
                    Keys.onSpacePressed: if (send.active) composer.screen.submitComposer()
                    Keys.onReturnPressed: if (send.active) composer.screen.submitComposer()
                    Keys.onEnterPressed: if (send.active) composer.screen.submitComposer()
                    gradient: Gradient {
                        GradientStop { position: 0; color: send.active ? AgentChatPalette.accent : (composer.light ? Qt.rgba(0.1, 0.1, 0.18, 0.05) : Qt.rgba(1, 1, 1, 0.05)) }
                        GradientStop { position: 1; color: send.active ? Qt.darker(AgentChatPalette.accent, 1.37) : (composer.light ? Qt.rgba(0.1, 0.1, 0.18, 0.05) : Qt.rgba(1, 1, 1, 0.05)) }
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        text: "\uf062"
                        size: 15
                        color: send.active ? "white" : AgentChatPalette.muted
                    }
                    TapHandler {
                        enabled: send.active
                        onTapped: composer.screen.submitComposer()
                    }
                    Rectangle {
                        objectName: "focusRing"
                        anchors.fill: parent
                        radius: send.radius
                        color: "transparent"
                        border.width: 2
                        border.color: AppTheme.textPrimary
                        visible: send.activeFocus
                    }
                }
            }
        }

        // While a video is attached: whether the person's computer can take it.
        RowLayout {
            objectName: "composer_video_hint"
            visible: composer.screen !== null && composer.screen.videoHint !== ""
            Layout.fillWidth: true
            Layout.leftMargin: QmScale.w(8)
            spacing: 6
            QmFaIcon {
                Layout.alignment: Qt.AlignTop
                text: composer.screen && composer.screen.videoHintReady ? "\uf108" : "\uf05a"
                size: 11
                color: composer.screen && composer.screen.videoHintReady ? AgentChatPalette.accent
                                                                         : AgentChatPalette.withAlpha(AgentChatPalette.muted, 0.7)
            }
            Text {
                objectName: "composer_video_hint_text"
                Layout.fillWidth: true
                text: composer.screen ? composer.screen.videoHint : ""
                wrapMode: Text.Wrap
                lineHeight: 1.35
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(11)
                color: AgentChatPalette.withAlpha(AgentChatPalette.muted, 0.85)
            }
        }
    }

    // The note sheet of an attachment, made from its file the first time a note is
    // opened and then kept.
    property var noteSheet: null
    function openNote(index) {
        if (!composer.noteSheet) {
            const component = Qt.createComponent(Qt.resolvedUrl("AgentAttachmentNoteSheet.qml"))
            if (component.status !== Component.Ready) {
                console.warn("attachment note:", component.errorString())
                return
            }
            const sheet = component.createObject(composer)
            sheet.screen = Qt.binding(() => composer.screen)
            composer.noteSheet = sheet
        }
        composer.noteSheet.openFor(index)
    }
}

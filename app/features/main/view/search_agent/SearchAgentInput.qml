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

    implicitHeight: column.implicitHeight + AgentChatPalette.u(16)

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: AgentChatPalette.u(12) }
        spacing: AgentChatPalette.u(8)

        // Attachment previews.
        ListView {
            objectName: "composer_attachments"
            visible: composer.hasFiles
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 62 + 18 : 0
            orientation: ListView.Horizontal
            spacing: 8
            model: composer.chat ? composer.chat.pendingAttachments : null
            // Qt 6.4's qmllint flags ids read from inside a delegate's component.
            // qmllint disable unqualified
            delegate: Item {
                required property int index
                required property var model
                width: 62
                height: 80
                Rectangle {
                    id: tile
                    width: 62; height: 62; radius: 10
                    color: AppTheme.inputBackground
                    border.width: (model.description || "") !== "" ? 1.5 : 1
                    border.color: (model.description || "") !== "" ? AgentChatPalette.muted : AppTheme.dividerColor
                    clip: true
                    Image {
                        anchors.fill: parent
                        visible: model.type === "image"
                        source: model.type === "image" ? (model.url || "") : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        visible: model.type !== "image"
                        text: model.type === "video" ? "\uf008" : "\uf83e"
                        color: AgentChatPalette.muted
                    }
                }
                Rectangle {
                    objectName: "composer_attachment_remove"
                    x: 62 - 14; y: -6
                    width: 20; height: 20; radius: 10
                    color: AgentChatPalette.darkText
                    Accessible.role: Accessible.Button
                    Accessible.name: "Remove attachment"
                    QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: 10; color: AppTheme.scaffoldBackground }
                    TapHandler { onTapped: composer.screen.removeAttachment(index) }
                }
                Text {
                    y: 64
                    width: 62
                    text: (model.description || "").trim() !== "" ? "Note added" : "Add a note"
                    font.family: AgentChatPalette.family
                    font.pixelSize: AgentChatPalette.sp(9)
                    font.weight: Font.DemiBold
                    color: (model.description || "").trim() !== "" ? AgentChatPalette.accent : AppTheme.textHint
                    elide: Text.ElideRight
                }
            }
            // qmllint enable unqualified
        }

        Rectangle {
            objectName: "composer_box"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(48, row.implicitHeight + 8)
            radius: AgentChatPalette.u(24)
            color: AppTheme.inputBackground
            border.width: 1
            border.color: AppTheme.cardColor

            RowLayout {
                id: row
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 4 }
                spacing: 4

                AgentCircleButton {
                    objectName: "composer_attach_button"
                    glyph: "\u002b"
                    label: "Add an attachment"
                    enabledAction: composer.chat !== null && !composer.chat.isLoading
                    glyphColor: AgentChatPalette.muted
                    Layout.alignment: Qt.AlignBottom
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
                        font.pixelSize: AgentChatPalette.sp(15)
                        wrapMode: TextEdit.Wrap
                        background: null
                        verticalAlignment: TextEdit.AlignVCenter
                        text: composer.chat ? composer.chat.composerText : ""
                        onTextChanged: {
                            if (composer.chat && composer.chat.composerText !== text)
                                composer.chat.composerText = text
                        }
                        Keys.onPressed: (event) => {
                            if (composer.screen && composer.screen.composerKey(event.key, event.modifiers))
                                event.accepted = true
                        }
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
                    glyph: "\uf130"
                    label: "Dictate with voice"
                    Layout.alignment: Qt.AlignBottom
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
                    QmFaIcon { anchors.centerIn: parent; text: "\uf04d"; size: 14; color: "white" }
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
                }
            }
        }
    }
}

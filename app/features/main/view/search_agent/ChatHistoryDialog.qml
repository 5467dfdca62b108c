import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The history of the person's conversations with the agent: a sheet that lists them
// (most recently updated first) and opens the one tapped; the open one is marked.
Popup {
    id: dialog
    property AgentChatScreen screen
    readonly property var chat: screen ? screen.controller : null

    objectName: "chat_history_dialog"
    modal: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 24, 560) : 480
    height: parent ? parent.height * 0.8 : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 16

    function show() {
        if (screen)
            screen.loadHistory()
        open()
    }

    background: Rectangle {
        radius: 20
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.dividerColor
    }

    contentItem: ColumnLayout {
        spacing: 12
        SheetHeader {
            Layout.fillWidth: true
            glyph: "\uf1da"
            title: "Chat history"
            onCloseRequested: dialog.close()
        }
        Text {
            objectName: "chat_history_empty"
            visible: dialog.chat !== null && dialog.chat.chatHistory.count === 0 && !dialog.chat.isLoadingHistory
            text: "No conversations yet."
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(13)
            color: AgentChatPalette.muted
            Layout.alignment: Qt.AlignHCenter
        }
        ListView {
            objectName: "chat_history_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: dialog.chat ? dialog.chat.chatHistory : null
            // Qt 6.4's qmllint flags ids read from inside a delegate's component.
            // qmllint disable unqualified
            delegate: Rectangle {
                required property string id
                required property string title
                required property var updatedAt
                readonly property bool isOpen: dialog.chat !== null && dialog.chat.conversationId === id
                objectName: "chat_history_entry"
                width: ListView.view.width
                height: 56
                radius: 12
                color: isOpen ? AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.12) : AppTheme.cardColor
                border.width: 1
                border.color: isOpen ? AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35) : AppTheme.dividerColor
                Column {
                    x: 12
                    width: parent.width - 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "chat_history_title"
                        width: parent.width
                        text: title !== "" ? title : "New chat"
                        elide: Text.ElideRight
                        font.family: AgentChatPalette.family
                        font.pixelSize: AgentChatPalette.sp(13)
                        font.weight: Font.Medium
                        color: AgentChatPalette.darkText
                    }
                    Text {
                        text: ApprovalTimeText.relative(updatedAt)
                        font.family: AgentChatPalette.family
                        font.pixelSize: AgentChatPalette.sp(10)
                        color: AgentChatPalette.caption
                    }
                }
                TapHandler {
                    onTapped: {
                        dialog.close()
                        dialog.screen.openConversation(id)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}

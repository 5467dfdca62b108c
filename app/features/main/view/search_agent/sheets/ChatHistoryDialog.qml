import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The history of the person's conversations with the agent: a sheet that lists them
// (most recently updated first), each with its chat's activity mark, and opens the one
// tapped; the open one is marked. The waiting chip at the head of the list narrows it
// to the chats that wait on the person.
Popup {
    id: dialog
    property AgentChatScreen screen
    readonly property var chat: screen ? screen.controller : null

    objectName: "chat_history_popup"
    modal: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 24, 560) : 480
    height: parent ? parent.height * 0.8 : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 16

    // An editor conversation's surface ("Image", "Board"): the label in small bold type in
    // the muted colour, on a rounded ground of that colour at 10 %.
    component SurfaceChip: Rectangle {
        property string label: ""
        objectName: "chat_history_surface_chip"
        implicitWidth: chipText.implicitWidth + 12
        implicitHeight: chipText.implicitHeight + 4
        width: implicitWidth
        height: implicitHeight
        radius: 6
        color: AgentChatPalette.withAlpha(AgentChatPalette.muted, 0.10)
        Text {
            id: chipText
            objectName: "chat_history_surface_label"
            anchors.centerIn: parent
            text: parent.label
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(9)
            font.weight: Font.Bold
            font.letterSpacing: 0.2
            color: AgentChatPalette.muted
        }
    }

    ChatsWaitingList {
        id: shownChats
        source: dialog.chat ? dialog.chat.chatHistory : null
    }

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

    ColumnLayout {
        objectName: "chat_history_dialog"
        anchors.fill: parent
        spacing: 12
        SheetHeader {
            Layout.fillWidth: true
            glyph: "\uf1da"
            title: "Chat history"
            onCloseRequested: dialog.close()
        }
        ChatsWaitingChip {
            objectName: "chatsWaitingChip"
            Layout.alignment: Qt.AlignLeft
        }
        Text {
            objectName: "chat_history_empty"
            visible: dialog.chat !== null && dialog.chat.chatHistory.count === 0 && !dialog.chat.isLoadingHistory
            text: "No conversations yet."
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(13)
            color: AgentChatPalette.muted
            Layout.alignment: Qt.AlignHCenter
        }
        ListView {
            objectName: "chat_history_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: shownChats.rows
            // Qt 6.4's qmllint flags ids read from inside a delegate's component.
            // qmllint disable unqualified
            delegate: Item {
                id: entry
                required property string id
                required property string title
                required property var updatedAt
                required property string preview
                required property var messageCount
                required property string surfaceLabel
                required property string surface
                required property string agentId
                readonly property bool isOpen: dialog.chat !== null && dialog.chat.conversationId === id
                objectName: "chat_history_item"
                width: ListView.view.width
                height: Math.max(56, details.implicitHeight + 20)

                // Swiping the entry to the left uncovers the delete mark; letting go asks
                // first and the entry springs back (it leaves only when deleted).
                Rectangle {
                    objectName: "chat_history_swipe_background"
                    anchors.fill: parent
                    radius: 12
                    visible: face.x < 0
                    color: "#FFE53935"
                    QmFaIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 18
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf2ed"
                        size: 15
                        color: "white"
                    }
                }
                Rectangle {
                    id: face
                    objectName: "chat_history_entry"
                    width: parent.width
                    height: parent.height
                    radius: 12
                    color: entry.isOpen ? AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.12) : AppTheme.cardColor
                    border.width: entry.isOpen ? 1.5 : 1
                    border.color: entry.isOpen ? AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.75) : AppTheme.dividerColor
                    Behavior on x { enabled: !swipe.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                    AgentBadgedFace {
                        id: entryFace
                        objectName: "chat_history_face"
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        size: 32
                        agent: AgentFaces.revision >= 0 ? AgentFaces.faceOf(entry.agentId) : ({})
                        surface: entry.surface
                    }
                    QmFaIcon {
                        id: trailing
                        objectName: entry.isOpen ? "chat_history_open_mark" : "chat_history_forward_mark"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.isOpen ? "\uf058" : "\uf061"
                        size: entry.isOpen ? 16 : 13
                        color: entry.isOpen ? AgentChatPalette.accent : AgentChatPalette.muted
                    }
                    Column {
                        id: details
                        x: entryFace.x + entryFace.width + 10
                        width: trailing.x - x - 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Row {
                            width: parent.width
                            ChatActivityMark {
                                chatId: entry.id
                                size: QmScale.w(8)
                                gap: QmScale.w(6)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "chat_history_title"
                                width: parent.width - x
                                text: entry.title !== "" ? entry.title : "New chat"
                                elide: Text.ElideRight
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                font.family: AgentChatPalette.family
                                font.pixelSize: QmScale.sp(13)
                                font.weight: Font.Bold
                                color: AgentChatPalette.darkText
                            }
                        }
                        Text {
                            objectName: "chat_history_preview"
                            visible: entry.preview !== ""
                            width: parent.width
                            text: entry.preview
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: AgentChatPalette.family
                            font.pixelSize: QmScale.sp(11)
                            color: AgentChatPalette.muted
                        }
                        Row {
                            spacing: 6
                            SurfaceChip {
                                visible: entry.surfaceLabel !== ""
                                label: entry.surfaceLabel
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "chat_history_count"
                                visible: typeof entry.messageCount === "number"
                                text: visible ? entry.messageCount + " messages" : ""
                                font.family: AgentChatPalette.family
                                font.pixelSize: QmScale.sp(10)
                                color: AgentChatPalette.caption
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            QmFaIcon {
                                text: "\uf017"
                                size: 10
                                color: AgentChatPalette.caption
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "chat_history_age"
                                text: ApprovalTimeText.historyAge(entry.updatedAt)
                                font.family: AgentChatPalette.family
                                font.pixelSize: QmScale.sp(10)
                                color: AgentChatPalette.caption
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                    DragHandler {
                        id: swipe
                        target: face
                        yAxis.enabled: false
                        xAxis.minimum: -face.width
                        xAxis.maximum: 0
                        onActiveChanged: {
                            if (active)
                                return
                            if (face.x < -Math.min(96, face.width / 3))
                                deleteDialog.openFor(entry.id, entry.title)
                            face.x = 0
                        }
                    }
                    TapHandler {
                        onTapped: {
                            dialog.close()
                            dialog.screen.openConversation(entry.id)
                        }
                        onLongPressed: actions.openFor(entry.id, entry.title)
                    }
                    // On the desktop a right click opens the same actions.
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: actions.openFor(entry.id, entry.title)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }

    ChatActionsSheet {
        id: actions
        onChosen: (action, conversationId, chatTitle) => {
            if (action === "rename")
                renameDialog.openForChat(conversationId, chatTitle)
            else if (action === "delete")
                deleteDialog.openFor(conversationId, chatTitle)
        }
    }
    RenameChatDialog {
        id: renameDialog
        property string conversationId
        function openForChat(id, chatTitle) {
            conversationId = id
            openFor(chatTitle.trim())
        }
        onSaved: (answer) => dialog.screen.renameChat(conversationId, currentTitle, answer)
    }
    DeleteChatDialog {
        id: deleteDialog
        onConfirmed: (conversationId) => dialog.screen.deleteChat(conversationId)
    }
}

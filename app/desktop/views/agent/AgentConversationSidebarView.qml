// The list has a footer, which Qt 6.4 cannot make as a bound component, so the
// rows and the footer reach the sidebar's ids unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The agent page's conversation sidebar: "New chat", the "RECENT" header with
// refresh and hide, the waiting chip, and the list of conversations (a spinner while
// the first page loads, an empty state, rows, and "Load older" while more exist).
Rectangle {
    id: sidebar
    property AgentConversationSidebar model
    color: QmDt.railBg

    Rectangle {
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: 1
        color: QmDt.border
    }

    Column {
        id: head
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10; rightMargin: 11 }
        spacing: 8
        QmHoverable {
            objectName: "newChatButton"
            accessibleName: "New chat"
            width: parent.width
            height: 34
            radius: 8
            onTapped: sidebar.model.newChat()
            Rectangle { anchors.fill: parent; radius: 8; color: "transparent"; border.width: 1; border.color: QmDt.border }
            Row {
                anchors.centerIn: parent
                spacing: 8
                QmFaIcon { text: "\u002b"; size: 12; color: QmDt.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                QmDtText { lineHeight: 1; text: "New chat"; font.weight: 600; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item {
            width: parent.width
            height: 26
            QmDtText {
                lineHeight: 1
                anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                textStyle: "overline"
                text: "RECENT"
            }
            Row {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 2
                QmIconButton {
                    objectName: "historyRefreshButton"
                    size: 24; iconSize: 12
                    icon: "\uf2f9"
                    tooltip: "Refresh"
                    hasAction: !sidebar.model.loading
                    onTapped: sidebar.model.refresh()
                }
                QmIconButton {
                    objectName: "historyHideButton"
                    size: 24; iconSize: 12
                    icon: "\uf00d"
                    tooltip: "Hide history  (History button reopens)"
                    onTapped: ShellController.hideAgentSidebar()
                }
            }
        }
        ChatsWaitingChip {
            objectName: "chatsWaitingChip"
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: parent.bottom; topMargin: 6; rightMargin: 1 }

        QmLoading {
            objectName: "historySpinner"
            anchors.centerIn: parent
            size: 16
            visible: sidebar.model.showSpinner
        }
        QmEmptyState {
            objectName: "historyEmpty"
            anchors.fill: parent
            visible: sidebar.model.showEmpty
            icon: "\uf086"
            title: "No chats yet"
            message: "Ask your companion something to start one."
        }
        ListView {
            id: list
            objectName: "conversationList"
            anchors { fill: parent; margins: 6 }
            clip: true
            visible: !sidebar.model.showSpinner && !sidebar.model.showEmpty
            boundsBehavior: Flickable.DragOverBounds
            spacing: 2
            model: sidebar.model.rows
            delegate: AgentConversationRow {
                width: list.width
                onOpenRequested: (id) => sidebar.model.open(id)
                onRenameRequested: (id, title) => sidebar.promptAndRenameChat(id, title)
                onDeleteRequested: (id, title) => sidebar.confirmAndDeleteChat(id, title)
            }
            // Older chats are asked for after the last row, while there are more.
            footer: Item {
                width: list.width
                height: sidebar.model.hasMore ? 42 : 0
                visible: height > 0
                QmGhostButton {
                    objectName: "loadOlderButton"
                    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
                    label: sidebar.model.loadingMore ? "Loading…" : "Load older"
                    hasAction: !sidebar.model.loadingMore
                    onTapped: sidebar.model.loadOlder()
                }
            }
            // Pull-to-refresh: a drag down past the top reads the history again, under
            // a turning ring.
            PointHandler {
                readonly property real sceneY: point.scenePosition.y
                onActiveChanged: historyRefresh.follow(active, point.scenePosition.y)
                onSceneYChanged: if (active) historyRefresh.follow(true, sceneY)
            }
        }
        // Over the list, beside it rather than inside it.
        PullRefreshIndicator {
            id: historyRefresh
            objectName: "historyRefresh"
            x: list.x + (list.width - width) / 2
            list: list
            disc: QmDt.railBg
            rim: QmDt.border
            accent: QmDt.accent
            busy: sidebar.model.loading
            // After this turn: the reload resets the rows at once, and the list's
            // extent, which the pull is read from, with them.
            onRefresh: () => { Qt.callLater(() => sidebar.model.refresh()) }
        }
    }

    // Asks for the chat's new title, then renames it.
    function promptAndRenameChat(id, title) {
        renameDialog.chatId = id
        renameDialog.active = true
        const prompt = renameDialog.item
        prompt.field = title.trim()
        prompt.heading = "Rename chat"
        prompt.open = true
    }
    // Asks whether to delete the chat, then deletes it.
    function confirmAndDeleteChat(id, title) {
        deleteDialog.chatId = id
        deleteDialog.active = true
        const prompt = deleteDialog.item
        prompt.heading = "Delete \u201c" + (title.trim().length > 0 ? title.trim() : "Untitled chat") + "\u201d?"
        prompt.open = true
    }

    // The two prompts are made the first time they are asked for, then kept.
    Loader {
        id: renameDialog
        property string chatId: ""
        anchors.fill: parent
        z: 10
        active: false
        sourceComponent: AgentChatPrompt {
            objectName: "renameChatDialog"
            withField: true
            confirmLabel: "Save"
            onConfirmed: (text) => sidebar.model.rename(renameDialog.chatId, text)
        }
    }
    Loader {
        id: deleteDialog
        property string chatId: ""
        anchors.fill: parent
        z: 10
        active: false
        sourceComponent: AgentChatPrompt {
            objectName: "deleteChatDialog"
            text: "The conversation leaves your list. Anything it produced — videos, tracks, boards — stays in your projects."
            confirmLabel: "Delete"
            danger: true
            onConfirmed: sidebar.model.remove(deleteDialog.chatId)
        }
    }
    Connections {
        target: sidebar.model
        function onNotice(text) { QmToast.showBottomSnackbar(text, "", "", 4000) }
    }
}

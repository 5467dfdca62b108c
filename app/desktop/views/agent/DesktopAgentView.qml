import QtQuick
import Quillmere

// The agent page: the conversation sidebar on the left (while the shell's sidebar
// flag is set; its width animates over 160 ms when the flag changes) and the agent
// chat filling the rest. The chat is the view placed in the desktop slot
// "agentChat" (the agent chat's conversation view, SearchAgentDrawer); until one is
// placed, a placeholder names it. The chat's history button toggles the sidebar.
Rectangle {
    id: agentView
    objectName: "desktopAgentView"
    property var page: ({})
    color: QmDt.contentBg

    readonly property bool sidebarShown: ShellController.agentSidebarVisible

    AgentConversationSidebar { id: sidebarModel }
    // The workspace gives this page the keys: they go to the composer.
    function takeKeys() { sidebarModel.focusComposer() }

    Item {
        id: sidebarSlot
        objectName: "agentSidebarSlot"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: agentView.sidebarShown ? 268 : 0
        clip: true
        Behavior on width { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        AgentConversationSidebarView {
            objectName: "agentConversationSidebar"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 268
            visible: sidebarSlot.width > 0
            model: sidebarModel
        }
    }

    Item {
        id: chatArea
        objectName: "agentChatArea"
        // The chat view placed in the slot, once it is there.
        readonly property var chat: chatSlot.filled ? chatSlot.item : null
        anchors { left: sidebarSlot.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        SlotLoader {
            id: chatSlot
            objectName: "agentChatSlot"
            anchors.fill: parent
            slotName: "agentChat"
        }
        // The chat's history button shows or hides the sidebar here; in the dock
        // window, which has no sidebar, the chat opens its history dialog.
        Binding {
            target: chatArea.chat
            property: "historyOpensDialog"
            value: false
            when: chatArea.chat !== null
        }
        Connections {
            target: chatArea.chat
            ignoreUnknownSignals: true
            function onHistoryRequested() {
                if (!ShellController.handleHistoryButton())
                    chatArea.chat.showHistory()
            }
        }
        QmEmptyState {
            objectName: "agentChatPlaceholder"
            anchors.fill: parent
            visible: !chatSlot.filled
            icon: "\uf086"
            title: "SearchAgentDrawer"
            message: "The agent chat's conversation view goes here."
        }
    }

    // The history is read once, after the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: sidebarModel.start()
    }
}

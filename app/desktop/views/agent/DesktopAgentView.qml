import QtQuick
import Quillmere

// The agent page: the conversation sidebar on the left (while the shell's sidebar
// flag is set; its width animates over 160 ms when the flag changes) and the agent
// chat filling the rest. The chat is the view placed in the desktop slot
// "agentChat" (the agent chat's conversation view, SearchAgentDrawer); until one is
// placed, a placeholder names it.
Rectangle {
    id: agentView
    objectName: "desktopAgentView"
    property var page: ({})
    // The page's ground shows only beside the placeholder: a placed chat covers its
    // place with its own background, the sidebar its own, and every frame would shade
    // this one again under them (the shell's content area, in the same colour, lies
    // under the page too).
    color: chatSlot.filled ? "transparent" : QmDt.contentBg
    // With the chat placed the page is covered to its edges by opaque grounds (the
    // sidebar's and the chat's own): nothing under it need be drawn.
    readonly property bool coversPage: chatSlot.filled

    readonly property bool sidebarShown: ShellController.agentSidebarVisible
    // The window's mode: the chat's history button shows or hides the sidebar in the
    // full window and opens the history sheet in the dock.
    property int windowMode: DesktopWindow.mode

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
        anchors { left: sidebarSlot.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        SlotLoader {
            id: chatSlot
            objectName: "agentChatSlot"
            anchors.fill: parent
            slotName: "agentChat"
            // The chat placed here (any view: its history parts are looked up).
            readonly property var chat: item
            onLoaded: {
                if (chat.historyOpensDialog !== undefined)
                    chat.historyOpensDialog = false
            }
            Connections {
                target: chatSlot.chat
                ignoreUnknownSignals: true
                function onHistoryRequested() {
                    if (ShellController.handleHistoryButton(agentView.windowMode))
                        chatSlot.chat.showHistory()
                }
            }
        }
        // Made only while no chat is placed (or the placed one could not be made). The
        // slot's view is known before the slot has made it: a page built with its chat
        // placed never makes the placeholder only to drop it again.
        Loader {
            anchors.fill: parent
            active: String(chatSlot.view).length === 0 || chatSlot.status === Loader.Error
            sourceComponent: QmEmptyState {
                objectName: "agentChatPlaceholder"
                icon: "\uf086"
                title: "SearchAgentDrawer"
                message: "The agent chat's conversation view goes here."
            }
        }
    }

    // The history is read once, after the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: sidebarModel.start()
    }
}

import QtQuick
import QtQuick.Layouts
import Quillmere

// The agent chat screen: the open conversation of the chat's one controller in one
// full-height column, a floating header of three buttons on top and the composer at
// the bottom. The body is the opening view while a conversation opens, the start
// screen while nothing is sent or open, else the thread.
Item {
    id: drawer
    objectName: "search_agent_drawer"

    property alias controller: screen.controller
    property alias initialQuery: screen.initialQuery
    property alias initialConversationId: screen.initialConversationId
    property alias initialUserMessage: screen.initialUserMessage
    property alias initialAssistantMessage: screen.initialAssistantMessage
    property alias contextTitle: screen.contextTitle
    property alias analysisContext: screen.analysisContext
    readonly property alias screen: screen
    readonly property var chatController: screen.controller
    // The person's agents for the strip, followed while the strip is not made yet.
    readonly property AgentStripModel agentStripModel: AgentStripModel {}

    // The history button opens the history sheet; a host with a conversation sidebar
    // sets this false and shows or hides its sidebar on historyRequested instead.
    property bool historyOpensDialog: true
    signal historyRequested()
    // The settings button opens the agent chat settings sheet over the chat, and says so.
    signal settingsRequested()

    AgentChatScreen { id: screen }

    DiagonalGradient {
        anchors.fill: parent
        colors: AppTheme.backgroundGradient
    }

    // A tap that no control takes moves the keyboard focus off the composer.
    MouseArea {
        z: -1
        anchors.fill: parent
        onClicked: drawer.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item { Layout.preferredHeight: QmScale.w(64); Layout.fillWidth: true }

        // The agent strip, only while the chat is empty; a pick talks to another agent
        // in a new conversation. Made the first time it shows, then kept.
        Loader {
            id: agentStrip
            objectName: "chat_agent_strip_slot"
            readonly property bool wanted: drawer.agentStripModel.shown && screen.chatEmpty
            property bool made: false
            visible: wanted
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: wanted ? 56 : 0
            function make() {
                if (made || !wanted)
                    return
                made = true
                setSource(Qt.resolvedUrl("agents/AgentStrip.qml"),
                          { objectName: "chat_agent_strip", model: drawer.agentStripModel })
            }
            onWantedChanged: make()
            Component.onCompleted: make()
        }

        // "While you slept" above the companion's conversation, made from its file when
        // it is first shown: a chat without it never compiles the panel.
        Loader {
            objectName: "chat_night_panel"
            active: NightPanelState.showPanelFor(drawer.chatController ? drawer.chatController.conversationId : "")
            visible: active
            Layout.fillWidth: true
            Layout.leftMargin: QmScale.w(12)
            Layout.rightMargin: QmScale.w(12)
            Layout.preferredHeight: implicitHeight
            source: active ? Qt.resolvedUrl("../../../companion/NightShiftPanel.qml") : ""
        }

        Loader {
            id: body
            objectName: "chat_body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: screen.body === "opening" ? openingView
                           : screen.body === "start" ? startView : threadView
        }

        // Approvals that wait in other chats, or in none.
        ApprovalElsewhereNotice {
            screen: drawer.screen
            Layout.fillWidth: true
            Layout.leftMargin: QmScale.w(12)
            Layout.rightMargin: QmScale.w(12)
        }

        Text {
            objectName: "chat_stop_line"
            visible: drawer.chatController !== null && drawer.chatController.stopLine !== ""
            text: drawer.chatController ? drawer.chatController.stopLine : ""
            Layout.fillWidth: true
            Layout.rightMargin: QmScale.w(20)
            horizontalAlignment: Text.AlignRight
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(10)
            color: AgentChatPalette.muted
        }

        SearchAgentInput {
            objectName: "chat_composer"
            screen: drawer.screen
            Layout.fillWidth: true
            Layout.maximumWidth: 820
            Layout.alignment: Qt.AlignHCenter
        }
    }

    // The floating header: history on the left, settings and a new chat on the right.
    Item {
        objectName: "chat_header"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: QmScale.w(12) }
        height: QmScale.w(40)

        AgentHeaderButton {
            objectName: "chat_history_button"
            anchors.left: parent.left
            glyph: "\uf1da"
            label: "Chat history"
            onClicked: {
                drawer.historyRequested()
                if (drawer.historyOpensDialog)
                    drawer.showHistory()
            }
        }
        Row {
            anchors.right: parent.right
            spacing: QmScale.w(8)
            AgentHeaderButton {
                objectName: "chat_settings_button"
                glyph: "\uf013"
                label: "Chat settings"
                onClicked: {
                    drawer.showSettings()
                    drawer.settingsRequested()
                }
            }
            AgentHeaderButton {
                objectName: "chat_new_button"
                glyph: "\u002b"
                label: "New chat"
                onClicked: screen.newConversation()
            }
        }
    }

    // The history sheet, made from its file the first time it is asked for and then
    // kept: a chat whose history is listed beside it never compiles it.
    property var historyDialog: null
    function showHistory() {
        if (!drawer.historyDialog) {
            const component = Qt.createComponent(Qt.resolvedUrl("sheets/ChatHistoryDialog.qml"))
            if (component.status !== Component.Ready) {
                console.warn("chat history:", component.errorString())
                return
            }
            drawer.historyDialog = component.createObject(drawer, { screen: drawer.screen })
        }
        drawer.historyDialog.show()
    }

    // The chat settings, over the whole chat, made from their file the first time they
    // are asked for and then kept; "What I know about you" opens the life model screen
    // over the chat.
    property var settingsOverlay: null
    function showSettings() {
        if (!drawer.settingsOverlay) {
            const component = Qt.createComponent(Qt.resolvedUrl("agents/settings/AgentChatSettingsOverlay.qml"))
            if (component.status !== Component.Ready) {
                console.warn("chat settings:", component.errorString())
                return
            }
            const overlay = component.createObject(drawer)
            overlay.lifeModelRequested.connect(() => Navigator.push("LifeModelScreen"))
            drawer.settingsOverlay = overlay
        }
        drawer.settingsOverlay.show()
    }

    // The bodies read the drawer's screen. Qt 6.4's qmllint flags any id read from inside
    // a Component unless the file is `pragma ComponentBehavior: Bound`, and these
    // components cannot be bound: Qt 6.4's Loader refuses to make bound components.
    // qmllint disable unqualified
    Component {
        id: openingView
        Item {
            objectName: "chat_opening"
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 520)
                spacing: QmScale.w(10)
                Text {
                    objectName: "chat_opening_title"
                    width: parent.width
                    visible: text !== ""
                    text: drawer.chatController ? drawer.chatController.openingTitle.trim() : ""
                    horizontalAlignment: Text.AlignHCenter
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(16)
                    font.weight: Font.Medium
                    color: AgentChatPalette.darkText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: QmScale.w(8)
                    QmSpinner { width: 12; height: 12; strokeWidth: 1.6; color: AgentChatPalette.muted; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Opening chat"
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12)
                        color: AgentChatPalette.muted
                    }
                }
            }
        }
    }

    Component {
        id: startView
        AgentStarterScreen { screen: drawer.screen }
    }

    Component {
        id: threadView
        AgentChatThreadView { screen: drawer.screen }
    }
    // qmllint enable unqualified
}

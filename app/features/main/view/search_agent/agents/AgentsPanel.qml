pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The person's agents: a row per agent (picture, name with "main" for the primary
// agent, subline, options menu), "New agent", and the dialogs of the menu. The scope
// sheet opens through `scopeRequested`; the owner shows it and calls refresh after.
AgentSettingsCard {
    id: panel
    objectName: "agentsPanel"
    property AgentsPanelModel model: AgentsPanelModel {}
    property Item promptParent: panel
    signal scopeRequested(string agentId)
    signal pictureRequested(string agentId)
    icon: "\uf544"
    title: model.title
    subtitle: "The name and face your agent uses everywhere — in chat, and on the notifications it sends to your phone and computer."
    trailing: [
        AgentCardTextButton {
            objectName: "newAgentButton"
            label: "New agent"; icon: "\u002b"; accent: true
            enabled: !panel.model.loading
            onClicked: addPrompt.ask("")
        }
    ]

    property string editingId: ""
    property string editingName: ""

    AgentCardLoading { Layout.fillWidth: true; visible: panel.model.loading }
    Repeater {
        model: panel.model.loading ? null : panel.model.rows
        delegate: RowLayout {
            id: agentRow
            required property var model
            required property int index
            objectName: "agentRow_" + index
            Layout.fillWidth: true
            spacing: 10
            AgentAvatar {
                imageUrl: agentRow.model.imageUrl
                busy: agentRow.model.busy
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (!agentRow.model.busy) panel.pictureRequested(agentRow.model.id)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    Text {
                        objectName: "agentRowName"
                        Layout.maximumWidth: 240
                        text: agentRow.model.name
                        elide: Text.ElideRight
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    AgentTag { visible: agentRow.model.isPrimary; text: "main" }
                }
                Text {
                    objectName: "agentRowSubline"
                    Layout.fillWidth: true
                    text: agentRow.model.subline
                    elide: Text.ElideRight
                    color: AgentCardColors.muted
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
            AgentCardIconButton {
                objectName: "agentOptionsButton"
                icon: "\uf142"
                tooltip: "Options"
                onClicked: {
                    panel.editingId = agentRow.model.id
                    panel.editingName = agentRow.model.name
                    menu.primary = agentRow.model.isPrimary
                    menu.tagline = agentRow.model.tagline
                    menu.brief = agentRow.model.brief
                    menu.popup()
                }
            }
        }
    }

    Menu {
        id: menu
        objectName: "agentOptionsMenu"
        property bool primary: false
        property string tagline: ""
        property string brief: ""
        background: Rectangle { implicitWidth: 200; color: AppTheme.sheetBackground; radius: 10; border.color: AppTheme.cardBorderColor }
        MenuItem { objectName: "menu_tagline"; text: "Tagline"; onTriggered: taglinePrompt.ask(menu.tagline) }
        MenuItem { objectName: "menu_brief"; text: "What it is for"; onTriggered: briefPrompt.ask(menu.brief) }
        MenuItem { objectName: "menu_scope"; text: "What it can do"; onTriggered: panel.scopeRequested(panel.editingId) }
        MenuItem { objectName: "menu_image"; text: "Change picture"; onTriggered: panel.pictureRequested(panel.editingId) }
        MenuItem {
            objectName: "menu_delete"
            text: "Remove"
            enabled: !menu.primary
            visible: !menu.primary
            height: visible ? implicitHeight : 0
            onTriggered: deletePrompt.ask("")
        }
    }

    AgentCardPrompt {
        id: addPrompt
        objectName: "addAgentPrompt"
        parent: panel.promptParent
        anchors.fill: parent
        title: "Add an agent"
        text: "A second agent works alongside your main one and can notify you on its own. Give it a name you will recognise on a lock screen."
        hint: "Research, Inbox, Ops…"
        maxLength: 40
        confirmLabel: "Add"
        onConfirmed: (name) => { if (name.length > 0) panel.model.addAgent(name) }
    }
    AgentCardPrompt {
        id: taglinePrompt
        objectName: "taglinePrompt"
        parent: panel.promptParent
        anchors.fill: parent
        title: "Tagline"
        text: "One line describing this agent, shown to you here and under its name in chat. It is not an instruction — what the agent is told to do lives in \"What it is for\"."
        hint: "Researches markets and cites sources"
        maxLength: 80
        onConfirmed: (text) => panel.model.setTagline(panel.editingId, text)
    }
    AgentCardPrompt {
        id: briefPrompt
        objectName: "briefPrompt"
        parent: panel.promptParent
        anchors.fill: parent
        title: "What is " + panel.editingName + " for?"
        text: "Added to how it already behaves, not instead of it — it still checks before claiming it can do something, and still stops at the same approvals. Say what it should specialise in."
        hint: "You research markets and always cite your sources. Never guess at a number."
        multiline: true
        maxLength: 2000
        onConfirmed: (text) => panel.model.setBrief(panel.editingId, text)
    }
    AgentCardPrompt {
        id: deletePrompt
        objectName: "removeAgentPrompt"
        parent: panel.promptParent
        anchors.fill: parent
        title: "Remove " + panel.editingName + "?"
        text: "It stops working and stops sending you notifications. Your main agent is not affected."
        withField: false
        confirmLabel: "Remove"
        danger: true
        onConfirmed: panel.model.remove(panel.editingId)
    }
    Connections {
        target: panel.model
        function onNotice(text) { QmToast.showBottomSnackbar(text, "", "", 6000) }
    }
}

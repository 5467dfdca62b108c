pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The person's agents: a row per agent (picture, name with "main" for the primary
// agent, subline, options menu), "New agent", and the dialogs of the menu. "What it
// can do" opens the scope sheet over `promptParent` and reads the agents again when
// it closes; "Change picture" and a tap on the face open the file picker.
AgentSettingsCard {
    id: panel
    objectName: "agentsPanel"
    property AgentsPanelModel model: AgentsPanelModel {}
    property Item promptParent: panel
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
                objectName: "agentFace_" + agentRow.index
                imageUrl: agentRow.model.imageUrl
                busy: agentRow.model.busy
                Accessible.role: Accessible.Button
                Accessible.name: "Change the picture of " + agentRow.model.name
                MouseArea {
                    anchors.fill: parent
                    cursorShape: agentRow.model.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: if (!agentRow.model.busy) panel.model.pickPicture(agentRow.model.id, panel)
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
                id: optionsButton
                objectName: "agentOptionsButton"
                icon: "\uf142"
                tooltip: "Options"
                onClicked: {
                    panel.editingId = agentRow.model.id
                    panel.editingName = agentRow.model.name
                    menu.primary = agentRow.model.isPrimary
                    menu.tagline = agentRow.model.tagline
                    menu.brief = agentRow.model.brief
                    // Under the button, wherever the pointer is (the keys open it too).
                    menu.popup(optionsButton, 0, optionsButton.height)
                }
            }
        }
    }

    // One entry of the options menu: an icon and a text, in the danger colour for
    // "Remove".
    component MenuEntry: MenuItem {
        id: entry
        property string glyph: ""
        property bool danger: false
        readonly property color ink: danger ? AgentCardColors.statusColor("bad") : AppTheme.textPrimary
        implicitHeight: 40
        leftPadding: 12
        rightPadding: 12
        height: visible ? implicitHeight : 0
        contentItem: Row {
            spacing: 10
            QmFaIcon { anchors.verticalCenter: parent.verticalCenter; width: 16; text: entry.glyph; size: 13; color: entry.ink }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                color: entry.ink
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
        }
        background: Rectangle {
            radius: 8
            color: entry.highlighted ? AgentCardColors.wash(entry.danger ? entry.ink : AgentCardColors.accent, 0.10, 0.16) : "transparent"
        }
    }

    Menu {
        id: menu
        objectName: "agentOptionsMenu"
        property bool primary: false
        property string tagline: ""
        property string brief: ""
        padding: 6
        background: Rectangle { implicitWidth: 220; color: AppTheme.sheetBackground; radius: 10; border.color: AppTheme.cardBorderColor }
        MenuEntry { objectName: "menu_tagline"; glyph: "\uf304"; text: "Tagline"; onTriggered: taglinePrompt.ask(menu.tagline) }
        MenuEntry { objectName: "menu_brief"; glyph: "\uf15c"; text: "What it is for"; onTriggered: briefPrompt.ask(menu.brief) }
        MenuEntry { objectName: "menu_scope"; glyph: "\uf3ed"; text: "What it can do"; onTriggered: scopeLayer.showFor(panel.editingId) }
        MenuEntry { objectName: "menu_image"; glyph: "\uf03e"; text: "Change picture"; onTriggered: panel.model.pickPicture(panel.editingId, panel) }
        MenuEntry {
            objectName: "menu_delete"
            glyph: "\uf2ed"
            text: "Remove"
            danger: true
            enabled: !menu.primary
            visible: !menu.primary
            onTriggered: deletePrompt.ask("")
        }
    }

    // The scope sheet of one agent over the settings sheet; closing it ("Done", a tap
    // beside it, Escape) reads the agents again.
    Item {
        id: scopeLayer
        objectName: "agentScopeLayer"
        parent: panel.promptParent
        anchors.fill: parent
        visible: false
        z: 20
        function showFor(agentId) {
            scopeSheet.model.openFor(agentId)
            visible = true
            scopeSheet.forceActiveFocus()
        }
        function close() {
            if (!visible)
                return
            visible = false
            panel.model.refresh()
        }
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.4) }
        MouseArea { anchors.fill: parent; onClicked: scopeLayer.close() }
        AgentScopeSheet {
            id: scopeSheet
            anchors { fill: parent; topMargin: Math.round(parent.height * 0.08) }
            focus: true
            Keys.onEscapePressed: scopeLayer.close()
            onDone: scopeLayer.close()
            MouseArea { anchors.fill: parent; z: -1 }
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

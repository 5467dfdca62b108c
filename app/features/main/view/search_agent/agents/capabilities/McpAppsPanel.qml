pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// "Applications (MCP)": every configured tool server with its state, its switch and
// a "Test" or "Recheck" button; "Add" (from a link), "Import" (a configuration file)
// and a rescan in the header, all idle while the list loads.
AgentSettingsCard {
    id: panel
    objectName: "mcpAppsPanel"
    property McpAppsPanelModel model: McpAppsPanelModel {}
    // Where the add dialog opens (the sheet); the card itself without one.
    property Item promptParent: panel
    // Asks for a configuration file; the owner installs a picker.
    signal importRequested()
    icon: "\uf12e"
    title: "Applications (MCP)"
    subtitle: "Everything the agent can drive on this computer — your Claude servers, the ones Quillmere sets up for you like Blender and ComfyUI, and anything you add. One list, because they are all the same thing to the agent. It sees only their names until it needs one, so adding servers never slows it down."
    trailing: [
        AgentCardTextButton {
            objectName: "mcpAddButton"
            label: "Add"; icon: "\uf0c1"; accent: true
            enabled: !panel.model.loading
            onClicked: addPrompt.ask("")
        },
        AgentCardTextButton {
            objectName: "mcpImportButton"
            label: "Import"; icon: "\uf15b"
            enabled: !panel.model.loading
            onClicked: panel.importRequested()
        },
        AgentCardIconButton {
            objectName: "mcpRefreshButton"
            tooltip: "Re-read your config"
            enabled: !panel.model.loading
            onClicked: panel.model.refresh()
        }
    ]

    AgentCardLoading { Layout.fillWidth: true; visible: panel.model.loading }
    AgentCardEmpty {
        objectName: "mcpEmpty"
        Layout.fillWidth: true
        visible: !panel.model.loading && panel.model.count === 0
        text: "No MCP servers yet. Quillmere reads the same user-level files Claude does. If your servers live in a project .mcp.json, use Import — those files are scoped to a folder, so an app with no working directory cannot find them on its own.\n\nYou can also just ask the agent to set one up for you."
    }
    Repeater {
        model: panel.model.loading ? null : panel.model.rows
        delegate: ColumnLayout {
            id: server
            required property var model
            required property int index
            objectName: "mcpRow_" + model.key
            Layout.fillWidth: true
            Layout.preferredWidth: panel.width - 28
            spacing: 3
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AgentStatusDot { tone: server.model.tone }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    RowLayout {
                        spacing: 6
                        Text {
                            objectName: "mcpRowName"
                            Layout.maximumWidth: 220
                            text: server.model.key
                            elide: Text.ElideRight
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                        AgentTag { visible: server.model.tag.length > 0; text: server.model.tag; accent: server.model.tagAccent }
                    }
                    Text {
                        objectName: "mcpRowStatus"
                        text: server.model.statusText
                        color: AgentCardColors.muted
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                    }
                }
                AgentCardTextButton {
                    objectName: "mcpTestButton"
                    visible: server.model.testLabel.length > 0
                    label: server.model.testLabel
                    busy: panel.model.testingKey === server.model.key
                    onClicked: panel.model.test(server.model.key)
                }
                AgentSwitch {
                    objectName: "mcpSwitch"
                    checked: server.model.enabled
                    onToggled: (on) => panel.model.setEnabled(server.model.key, on)
                }
            }
            Text {
                Layout.fillWidth: true
                visible: server.model.offReason.length > 0
                text: server.model.offReason
                wrapMode: Text.Wrap
                color: AgentCardColors.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
            Text {
                objectName: "mcpRowError"
                Layout.fillWidth: true
                visible: server.model.errorText.length > 0
                text: server.model.errorText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: AgentCardColors.statusColor("bad")
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
    }
    Connections {
        target: panel.model
        function onNotice(text) { QmToast.show(text, "") }
    }
    AgentCardPrompt {
        id: addPrompt
        objectName: "mcpAddPrompt"
        parent: panel.promptParent
        anchors.fill: parent
        title: "Add an application or skill"
        text: "Paste a link to an MCP config (JSON with \"mcpServers\") or a SKILL.md. Use the RAW link — a GitHub page will not work."
        hint: "https://…"
        maxLength: 2000
        confirmLabel: "Fetch"
        onConfirmed: (link) => { if (link.length > 0) panel.model.addFromLink(link) }
    }
}

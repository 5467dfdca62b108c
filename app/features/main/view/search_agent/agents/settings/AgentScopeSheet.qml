pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// "What <name> can do": no limits, or the chosen local tools, applications and skills.
// Only "Done" writes; any other way of closing discards the changes.
Rectangle {
    id: sheet
    objectName: "agentScopeSheet"
    property AgentScopeSheetModel model: AgentScopeSheetModel {}
    signal done()
    color: AppTheme.sheetBackground
    radius: 18
    Connections { target: sheet.model; function onClosed() { sheet.done() } }

    RowLayout {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        Text {
            objectName: "scopeSheetTitle"
            Layout.fillWidth: true
            text: "What " + sheet.model.agentName + " can do"
            elide: Text.ElideRight
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        AgentCardTextButton { objectName: "scopeDoneButton"; label: "Done"; accent: true; busy: sheet.model.saving; onClicked: sheet.model.save() }
    }
    Flickable {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 16 }
        contentHeight: body.implicitHeight
        clip: true
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12
            AgentCardLoading { Layout.fillWidth: true; visible: sheet.model.loading }
            AgentSettingsCard {
                objectName: "scopeNoLimits"
                Layout.fillWidth: true
                visible: !sheet.model.loading && !sheet.model.restricted
                icon: "\uf534"
                title: "No limits"
                subtitle: sheet.model.agentName + " can use everything on this computer that is switched on in your settings. Turning things off here does not change what YOU can do — only what this agent may reach on its own."
                AgentCardTextButton { objectName: "scopeLimitButton"; label: "Limit what it can use"; accent: true; onClicked: sheet.model.limit() }
            }
            Repeater {
                model: (!sheet.model.loading && sheet.model.restricted) ? [
                    { key: "tools", icon: "\uf0ad", title: sheet.model.toolsTitle, text: "What it can do on this computer.", rows: sheet.model.tools, count: 1, empty: "" },
                    { key: "apps", icon: "\uf12e", title: sheet.model.appsTitle, text: "MCP servers it may reach — yours and the ones Quillmere sets up, all the same to the agent.", rows: sheet.model.apps, count: sheet.model.appsCount, empty: "No applications configured yet." },
                    { key: "skills", icon: "\ue2ca", title: sheet.model.skillsTitle, text: "Procedures it can pick up on its own when a request fits.", rows: sheet.model.skills, count: sheet.model.skillsCount, empty: "No skills installed yet." }
                ] : []
                delegate: AgentSettingsCard {
                    id: scopeCard
                    required property var modelData
                    objectName: "scopeCard_" + modelData.key
                    Layout.fillWidth: true
                    icon: modelData.icon
                    title: modelData.title
                    subtitle: modelData.text
                    AgentCardEmpty { Layout.fillWidth: true; visible: scopeCard.modelData.count === 0 && scopeCard.modelData.empty.length > 0; text: scopeCard.modelData.empty }
                    Repeater {
                        model: scopeCard.modelData.rows
                        delegate: RowLayout {
                            id: scopeRow
                            required property var model
                            objectName: "scopeRow_" + model.name
                            Layout.fillWidth: true
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1
                                Text {
                                    Layout.fillWidth: true
                                    text: scopeRow.model.name
                                    elide: Text.ElideRight
                                    color: scopeRow.model.changeable ? AppTheme.textPrimary : AgentCardColors.muted
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 13
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: scopeRow.model.subline.length > 0
                                    text: scopeRow.model.subline
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: AgentCardColors.muted
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 11
                                }
                            }
                            AgentSwitch {
                                objectName: "scopeSwitch"
                                checked: scopeRow.model.selected
                                enabled: scopeRow.model.changeable
                                onToggled: (on) => {
                                    if (scopeCard.modelData.key === "tools") sheet.model.setTool(scopeRow.model.name, on)
                                    else if (scopeCard.modelData.key === "apps") sheet.model.setApp(scopeRow.model.name, on)
                                    else sheet.model.setSkill(scopeRow.model.name, on)
                                }
                            }
                        }
                    }
                }
            }
            AgentCardTextButton {
                objectName: "scopeRemoveLimitsButton"
                visible: !sheet.model.loading && sheet.model.restricted
                label: "Remove all limits"
                onClicked: sheet.model.removeLimits()
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// "Skills": every skill found in the skill folders with its source and its switch.
AgentSettingsCard {
    id: panel
    objectName: "skillsPanel"
    property SkillsPanelModel model: SkillsPanelModel {}
    icon: "\ue2ca"
    title: model.title
    subtitle: "Your Claude skills, read from where they already live. The agent sees only these descriptions and opens one when it fits — so a skill that is never used usually needs a clearer description."
    trailing: [
        AgentCardIconButton {
            objectName: "skillsRescanButton"
            tooltip: "Rescan"
            enabled: !panel.model.loading
            onClicked: panel.model.refresh()
        }
    ]

    AgentCardLoading { Layout.fillWidth: true; visible: panel.model.loading }
    AgentCardEmpty {
        objectName: "skillsEmpty"
        Layout.fillWidth: true
        visible: !panel.model.loading && panel.model.count === 0
        text: "No skills found. Quillmere looks in ~/.claude/skills, your installed Claude plugins, and ~/.quillmere/skills.\n\nYou can also ask the agent to write one — describe a procedure you repeat and it can save it as a skill for next time."
    }
    Repeater {
        model: panel.model.loading ? null : panel.model.rows
        delegate: RowLayout {
            id: skill
            required property var model
            objectName: "skillRow_" + model.name
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    Text {
                        Layout.maximumWidth: 240
                        text: skill.model.name
                        elide: Text.ElideRight
                        color: skill.model.enabled ? AppTheme.textPrimary : AgentCardColors.muted
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    AgentTag { text: skill.model.source; accent: skill.model.tagAccent; visible: text.length > 0 }
                }
                Text {
                    Layout.fillWidth: true
                    text: skill.model.description
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: AgentCardColors.muted
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
                Text {
                    objectName: "skillOffReason"
                    Layout.fillWidth: true
                    visible: !skill.model.enabled && skill.model.offReason.length > 0
                    text: skill.model.offReason
                    wrapMode: Text.Wrap
                    color: AgentCardColors.muted
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
            // A file that could not be read as a skill has nothing to switch on.
            AgentSwitch {
                objectName: "skillSwitch"
                visible: !skill.model.broken
                checked: skill.model.enabled
                onToggled: (on) => panel.model.setEnabled(skill.model.name, on)
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Quillmere

// "When should it ask you?": the account's approval mode and the switch that lets the
// agent post to the Quillmere feed without asking. While the policy loads only the
// mode choice and the loading indicator show.
AgentSettingsCard {
    id: card
    objectName: "agentApprovalsCard"
    property AgentApprovalsCardModel model: AgentApprovalsCardModel {}
    icon: "\uf3ed"
    title: model.title
    subtitle: "The same setting as on the web. Every agent follows it — here, on the web and from Claude or Codex."

    ApprovalModeChoice { Layout.fillWidth: true }
    AgentCardLoading { Layout.fillWidth: true; visible: card.model.loading }
    RowLayout {
        objectName: "publishRow"
        Layout.fillWidth: true
        visible: !card.model.loading
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: "Let it post to the Quillmere feed without asking"
                wrapMode: Text.Wrap
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: "Only the Quillmere feed. Anywhere else, and deleting a post, still stops and asks."
                wrapMode: Text.Wrap
                color: AgentCardColors.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
        AgentSwitch {
            objectName: "publishSwitch"
            checked: card.model.publishOn
            enabled: card.model.publishEnabled
            onToggled: (on) => card.model.setPublish(on)
        }
    }
    Text {
        objectName: "approvalsCardError"
        Layout.fillWidth: true
        visible: card.model.error.length > 0
        text: card.model.error
        wrapMode: Text.Wrap
        color: AgentCardColors.statusColor("bad")
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
}

import QtQuick
import QtQuick.Layouts
import Quillmere

// "Agent browser": whether the agent's own browser runs, and a button that starts it
// with its persistent profile or brings up its window.
AgentSettingsCard {
    id: card
    objectName: "agentBrowserCard"
    property AgentBrowserCardModel model: AgentBrowserCardModel {}
    icon: "\uf35d"
    title: "Agent browser"
    subtitle: "Quillmere uses one persistent Chrome profile on this computer. Sign in once and the agent keeps using the same window and the correct editor tabs. Other browsers can be added as MCP apps."

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Text {
            objectName: "agentBrowserStatus"
            Layout.fillWidth: true
            text: card.model.statusText
            wrapMode: Text.Wrap
            color: AgentCardColors.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        QmSpinner {
            objectName: "agentBrowserSpinner"
            visible: card.model.starting
            width: 14; height: 14
            strokeWidth: 2
            color: AgentCardColors.accent
            running: visible
        }
        AgentCardTextButton {
            objectName: "agentBrowserButton"
            label: card.model.buttonLabel
            icon: card.model.starting ? "" : "\uf135"
            accent: true
            enabled: !card.model.starting
            onClicked: card.model.open()
        }
    }
}

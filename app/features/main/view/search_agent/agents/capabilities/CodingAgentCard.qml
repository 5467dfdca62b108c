import QtQuick
import QtQuick.Layouts
import Quillmere

// "Coding": the coding agent of this computer, its switch, its set-up and a retry.
AgentSettingsCard {
    id: card
    objectName: "codingAgentCard"
    property CodingAgentCardModel model: CodingAgentCardModel {}
    icon: "\uf120"
    title: "Coding"
    subtitle: "Let the agent work on code projects on this computer — fixing bugs, reviewing changes, keeping things up to date. Ask for it in plain words. Inside a project it works on its own; it asks you before anything destructive, or before touching files outside it."

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 6
                Text {
                    text: "Work on my projects"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                AgentTag { text: "Codex by OpenAI" }
            }
            Text {
                objectName: "codingStateLine"
                Layout.fillWidth: true
                text: card.model.stateLine
                wrapMode: Text.Wrap
                color: AgentCardColors.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
        AgentSwitch {
            objectName: "codingSwitch"
            checked: card.model.switchOn
            enabled: card.model.state !== "installing"
            onToggled: (on) => card.model.toggle(on)
        }
    }
    RowLayout {
        objectName: "codingBusyRow"
        visible: card.model.state === "installing"
        spacing: 8
        QmSpinner { width: 14; height: 14; strokeWidth: 2; color: AgentCardColors.muted; running: parent.visible }
        Text {
            objectName: "codingProgress"
            text: card.model.progress.length > 0 ? card.model.progress : "Working…"
            color: AgentCardColors.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }
    RowLayout {
        objectName: "codingFailedRow"
        Layout.fillWidth: true
        visible: card.model.state === "failed"
        spacing: 8
        AgentStatusDot { tone: "bad" }
        Text {
            Layout.fillWidth: true
            text: "The download did not finish. Check your connection and try again — nothing was left behind."
            wrapMode: Text.Wrap
            color: AgentCardColors.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        AgentCardTextButton { objectName: "codingRetryButton"; label: "Try again"; accent: true; onClicked: card.model.retry() }
    }
    ColumnLayout {
        objectName: "codingReadyRow"
        Layout.fillWidth: true
        visible: card.model.state === "ready"
        spacing: 2
        RowLayout {
            spacing: 8
            AgentStatusDot { tone: "good" }
            Text {
                objectName: "codingReadyLine"
                text: card.model.readyLine
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Turning this off just stops the agent using it — nothing is deleted, and your project history stays put."
            wrapMode: Text.Wrap
            color: AgentCardColors.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }
}

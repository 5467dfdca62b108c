import QtQuick
import QtQuick.Layouts
import Quillmere

// The agent chat's settings: the agents and the approvals card, the models (the
// catalogue of studio models is not served here, so this section shows its failure
// line and "Retry"), the way into the life model, and the settings of this computer
// (what other devices may do, coding, MCP applications and skills).
Rectangle {
    id: sheet
    objectName: "agentChatSettingsSheet"
    signal closeRequested()
    // "Retry" of the models section; the catalogue load that the owner runs.
    signal retryModels()
    signal lifeModelRequested()
    property bool modelsLoading: false
    color: AppTheme.scaffoldBackground
    radius: 18

    component Heading: Text {
        Layout.fillWidth: true
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 16
        font.weight: Font.Bold
    }
    component Note: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: AgentCardColors.muted
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
    component Divider: Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.dividerColor }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 40; height: 4; radius: 2
        color: AgentCardColors.muted
        opacity: 0.4
    }
    RowLayout {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16; topMargin: 20 }
        Text {
            objectName: "settingsSheetTitle"
            Layout.fillWidth: true
            text: "Settings"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        AgentCardTextButton { objectName: "settingsCloseButton"; label: "Close"; onClicked: sheet.closeRequested() }
    }
    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 16 }
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 12
            AgentsPanel { Layout.fillWidth: true; promptParent: sheet }
            AgentApprovalsCard { Layout.fillWidth: true }
            Divider {}
            Heading { text: "Models" }
            Note { text: "Changes apply on your next request." }
            RowLayout {
                objectName: "modelsFailedRow"
                Layout.fillWidth: true
                visible: !sheet.modelsLoading
                Note { text: "Couldn't load the model catalog." }
                AgentCardTextButton { objectName: "modelsRetryButton"; label: "Retry"; accent: true; onClicked: sheet.retryModels() }
            }
            QmSpinner { visible: sheet.modelsLoading; width: 16; height: 16; strokeWidth: 2; color: AgentCardColors.muted; running: visible }
            Divider {}
            RowLayout {
                objectName: "lifeModelRow"
                Layout.fillWidth: true
                spacing: 10
                QmFaIcon { text: "\uf5dc"; size: 16; color: AgentCardColors.accent }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Heading { text: "What I know about you"; font.pixelSize: 14 }
                    Note { text: "My living memory of your life — view and correct it" }
                }
                QmFaIcon { text: "\uf054"; size: 12; color: AgentCardColors.muted }
                TapHandler { onTapped: { sheet.closeRequested(); sheet.lifeModelRequested() } }
            }
            Divider {}
            Heading { text: "This computer" }
            Note { text: "Settings for this machine only — they do not follow you to your phone or another computer." }
            DeviceCapabilitiesPanel { Layout.fillWidth: true }
            CodingAgentCard { Layout.fillWidth: true }
            McpAppsPanel { Layout.fillWidth: true; promptParent: sheet }
            SkillsPanel { Layout.fillWidth: true }
        }
    }
}

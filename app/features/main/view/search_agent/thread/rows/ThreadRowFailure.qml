import QtQuick
import Quillmere

// A turn that failed: what happened and how to try again.
Rectangle {
    id: part
    required property AgentThreadRow row
    objectName: "turn_failure_card"
    readonly property bool busy: part.row.chat !== null && (part.row.chat.isStreaming || part.row.chat.isLoading)
    implicitHeight: failureColumn.implicitHeight + 24
    radius: 12
    color: AppTheme.semanticWash(AgentChatPalette.failure)
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.failure, 0.28)
    Column {
        id: failureColumn
        x: 12; y: 12
        width: parent.width - 24
        spacing: 6
        Row {
            spacing: 8
            QmFaIcon { text: "\uf0c2"; size: 14; color: AgentChatPalette.failure }
            Text {
                objectName: "turn_failure_headline"
                text: part.row.rowData.headline || "Response interrupted"
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12.5)
                font.weight: Font.DemiBold
                color: AgentChatPalette.darkText
            }
        }
        Text {
            objectName: "turn_failure_message"
            width: parent.width
            text: part.row.rowData.message || ""
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(11.5)
            lineHeight: 1.35
            color: AgentChatPalette.muted
        }
        Row {
            objectName: "turn_failure_retry"
            // An earlier message's card only says what happened.
            visible: part.row.rowData.retry !== "none"
            spacing: 6
            QmFaIcon { text: "\uf01e"; size: 12; color: part.busy ? AgentChatPalette.muted : AgentChatPalette.accent }
            Text {
                text: part.row.rowData.retry === "save" ? "Retry" : "Try again"
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                color: part.busy ? AgentChatPalette.muted : AgentChatPalette.accent
            }
            TapHandler {
                enabled: !part.busy
                onTapped: part.row.rowData.retry === "save" ? part.row.screen.retrySave()
                          : part.row.rowData.retry === "unanswered" ? part.row.screen.retryUnanswered() : part.row.screen.retryTurn()
            }
        }
        // A failure that names the model server's settings opens them.
        Text {
            objectName: "turn_failure_model_settings"
            visible: part.row.rowData.opensModelServer === true
            text: "Open the model server settings"
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            font.underline: activeFocus
            color: AgentChatPalette.accent
            activeFocusOnTab: true
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.focusable: true
            Accessible.onPressAction: Navigator.push("ModelServerSettings")
            Keys.onReturnPressed: Navigator.push("ModelServerSettings")
            Keys.onSpacePressed: Navigator.push("ModelServerSettings")
            TapHandler { onTapped: Navigator.push("ModelServerSettings") }
        }
    }
}

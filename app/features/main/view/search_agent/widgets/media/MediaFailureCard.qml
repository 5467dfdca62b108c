import QtQuick
import QtQuick.Controls
import Quillmere

// A media step that failed in a turn: "Couldn't make the …" in red, the tool's own
// words under it, and "Retry". Retry first lets the chat settle a step that finished
// or is still running after all; when it really failed, the regenerate sheet opens with
// the prompt, and the adjusted prompt goes to the agent again.
Rectangle {
    id: card
    property var failure: ({})
    property var chat: null
    readonly property string preview: failure.preview || ""

    objectName: "media_error_card"
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Qt.rgba(0.9, 0.22, 0.21, 0.10)
    border.width: 1
    border.color: Qt.rgba(0.9, 0.22, 0.21, 0.30)

    MediaRegenerateSheet { id: sheet; owner: card }
    MediaFailureRetry {
        id: retrying
        objectName: "mediaFailureRetry"
        chat: card.chat
        onPromptReady: (prompt, kind) => sheet.open(prompt, kind, text => card.chat.resendPrompt(text))
    }

    Column {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 6
        Row {
            spacing: 6
            QmFaIcon { text: "\uf06a"; size: 12; color: "#FFE53935" }
            Text {
                objectName: "media_error_headline"
                text: card.failure.headline || ""
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                font.weight: Font.DemiBold
                color: "#FFE53935"
            }
        }
        Text {
            objectName: "media_error_preview"
            width: parent.width
            visible: text !== ""
            text: card.preview
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(11)
            color: "#FFE57373"
        }
        Rectangle {
            id: retryButton
            objectName: "media_error_retry"
            readonly property bool enabledNow: card.chat !== null && !retrying.busy
            visible: card.chat !== null
            width: retryRow.implicitWidth + 24
            height: 34
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: "#FFE53935"
            opacity: enabledNow ? 1.0 : 0.6
            Row {
                id: retryRow
                anchors.centerIn: parent
                spacing: 6
                QmFaIcon { text: "\uf2f1"; size: 11; color: "#FFE53935"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Retry"
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(12)
                    font.weight: Font.DemiBold
                    color: "#FFE53935"
                }
            }
            TapHandler {
                enabled: retryButton.enabledNow
                onTapped: retrying.retry(card.failure.executionId || "", card.failure.toolName || "")
            }
        }
    }
}

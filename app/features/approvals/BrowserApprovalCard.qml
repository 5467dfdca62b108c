pragma ComponentBehavior: Bound

import QtQuick
import Quillmere

// One device ask in the chat: the question, who asked and why, what it would run, and
// the answer buttons while it waits; once settled, the answer given (or that it lapsed
// or was stopped) in place of the buttons.
Rectangle {
    id: approvalCard
    required property var card
    signal answered(string id, string value)

    objectName: "device_approval_card"
    Accessible.role: Accessible.Grouping
    Accessible.name: card.title || ""
    Accessible.description: [card.reasonLine || "", card.body || card.detail || "", card.command || ""]
        .filter(line => line !== "").join("\n")
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: AgentChatPalette.surface
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, approvalCard.card.state === "waiting" ? 0.45 : 0.2)

    Column {
        id: column
        x: 12; y: 12
        width: parent.width - 24
        spacing: 8
        Text {
            objectName: "device_approval_title"
            width: parent.width
            text: approvalCard.card.title || ""
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.DemiBold
            color: AgentChatPalette.darkText
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: approvalCard.card.reasonLine || ""
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            color: AgentChatPalette.darkText
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: approvalCard.card.body || approvalCard.card.detail || ""
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            color: AgentChatPalette.darkText
            wrapMode: Text.Wrap
        }
        Rectangle {
            width: parent.width
            visible: (approvalCard.card.command || "") !== ""
            implicitHeight: commandText.implicitHeight + 12
            radius: 6
            color: AgentChatPalette.surfaceAlt
            Text {
                id: commandText
                x: 8; y: 6
                width: parent.width - 16
                text: approvalCard.card.command || ""
                font.family: "monospace"
                font.pixelSize: QmScale.sp(12)
                color: AgentChatPalette.darkText
                wrapMode: Text.WrapAnywhere
            }
        }
        Flow {
            width: parent.width
            spacing: 6
            visible: approvalCard.card.state === "waiting" && (approvalCard.card.buttons || []).length > 0
            Repeater {
                model: approvalCard.card.buttons || []
                delegate: Rectangle {
                    id: option
                    required property var modelData
                    objectName: "device_approval_" + option.modelData.value
                    height: 30
                    width: buttonText.implicitWidth + 24
                    radius: 15
                    color: option.modelData.role === "primary" ? AgentChatPalette.accent
                                                        : AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.12)
                    Text {
                        id: buttonText
                        anchors.centerIn: parent
                        text: option.modelData.label
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12)
                        color: option.modelData.role === "primary" ? "white" : AgentChatPalette.accent
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: option.modelData.label
                    Accessible.onPressAction: approvalCard.answered(approvalCard.card.id, option.modelData.value)
                    TapHandler { onTapped: approvalCard.answered(approvalCard.card.id, option.modelData.value) }
                }
            }
        }
        Text {
            objectName: "device_approval_outcome"
            width: parent.width
            visible: approvalCard.card.state !== "waiting"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: approvalCard.card.state === "answered" ? "You chose: " + approvalCard.card.answer
                : approvalCard.card.state === "lapsed" ? "No answer came in time."
                : approvalCard.card.state === "stopped" ? "Stopped before an answer." : ""
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            color: AgentChatPalette.caption
            wrapMode: Text.Wrap
        }
    }
}

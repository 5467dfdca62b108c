import QtQuick
import QtQuick.Layouts
import Quillmere

// A request the server holds for the chat, inside the turn it came in: its title and
// text, with Approve and Decline.
Rectangle {
    id: card
    property AgentChatScreen screen
    property var approval: ({})

    objectName: "server_request_card"
    implicitHeight: cardColumn.implicitHeight + 24
    radius: 12
    color: AgentChatPalette.surface
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.45)

    ColumnLayout {
        id: cardColumn
        x: 12; y: 12
        width: parent.width - 24
        spacing: 6
        RowLayout {
            spacing: 8
            QmFaIcon {
                text: "\uf0e3"
                size: 13
                color: AgentChatPalette.accent
            }
            Text {
                objectName: "server_request_title"
                Layout.fillWidth: true
                text: card.approval.title || "Action Required"
                elide: Text.ElideRight
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(12.5)
                font.weight: Font.DemiBold
                color: AgentChatPalette.darkText
            }
            ApprovalTimestamp { time: card.approval.createdAt }
        }
        Text {
            objectName: "server_request_body"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.approval.body || ""
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(12)
            lineHeight: 1.3
            color: AgentChatPalette.darkText
        }
        RowLayout {
            spacing: 8
            Repeater {
                model: [true, false]
                // qmllint disable unqualified
                delegate: Rectangle {
                    required property bool modelData
                    objectName: modelData ? "server_request_approve" : "server_request_decline"
                    implicitHeight: 30
                    implicitWidth: buttonText.implicitWidth + 28
                    radius: 15
                    color: modelData ? AgentChatPalette.accent : AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.12)
                    Text {
                        id: buttonText
                        anchors.centerIn: parent
                        text: modelData ? "Approve" : "Decline"
                        font.family: AgentChatPalette.family
                        font.pixelSize: AgentChatPalette.sp(12)
                        font.weight: Font.Medium
                        color: modelData ? "white" : AgentChatPalette.accent
                    }
                    TapHandler {
                        onTapped: card.screen.answerServerRequest(card.approval.id, modelData)
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}

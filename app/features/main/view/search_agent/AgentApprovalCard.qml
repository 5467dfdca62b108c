import QtQuick
import QtQuick.Layouts
import Quillmere

// One thing that waits on the person inside the thread: an approval card of the chat
// ("needs your OK" with the question, Allow and Don't allow; once answered or lapsed,
// its outcome) or a request the server holds for the chat (its title and text, Approve
// and Decline).
Rectangle {
    id: card
    property AgentChatScreen screen
    property var approval: ({})
    // "approvalCard" or "serverGate".
    property string kind: "approvalCard"
    readonly property bool server: kind === "serverGate"
    readonly property bool answerable: server || approval.answerable === true
    // Set by a host that answers approval cards itself (the "Waiting on you" dialog).
    property bool answersItself: false
    signal answered(string approvalId, bool approved)

    objectName: server ? "server_request_card" : "approval_card"
    implicitHeight: cardColumn.implicitHeight + 24
    radius: 12
    color: AgentChatPalette.surface
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, answerable ? 0.45 : 0.2)

    function outcomeWords(outcome) {
        switch (outcome) {
        case "approved": return "Allowed"
        case "denied": return "Not allowed"
        case "stopped": return "Stopped"
        default: return "Expired"
        }
    }

    ColumnLayout {
        id: cardColumn
        x: 12; y: 12
        width: parent.width - 24
        spacing: 6
        RowLayout {
            spacing: 8
            QmFaIcon {
                text: card.server ? "\uf0e3" : "\uf132"
                size: 13
                color: AgentChatPalette.accent
            }
            Text {
                objectName: "approval_card_headline"
                Layout.fillWidth: true
                text: card.server ? (card.approval.title || "Action Required") : ((card.approval.agentName || "Companion") + " needs your OK")
                elide: Text.ElideRight
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(12.5)
                font.weight: Font.DemiBold
                color: AgentChatPalette.darkText
            }
            ApprovalTimestamp { time: card.approval.createdAt }
        }
        Text {
            objectName: "approval_card_question"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.server ? (card.approval.body || "") : (card.approval.question || "")
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(12)
            lineHeight: 1.3
            color: AgentChatPalette.darkText
        }
        Text {
            Layout.fillWidth: true
            visible: !card.server && text !== ""
            text: card.approval.detail || ""
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: "monospace"
            font.pixelSize: AgentChatPalette.sp(11)
            color: AgentChatPalette.muted
        }
        RowLayout {
            visible: card.answerable
            spacing: 8
            Repeater {
                model: [true, false]
                // qmllint disable unqualified
                delegate: Rectangle {
                    required property bool modelData
                    objectName: modelData ? "approval_card_allow" : "approval_card_deny"
                    implicitHeight: 30
                    implicitWidth: buttonText.implicitWidth + 28
                    radius: 15
                    color: modelData ? AgentChatPalette.accent : AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.12)
                    Text {
                        id: buttonText
                        anchors.centerIn: parent
                        text: card.server ? (modelData ? "Approve" : "Decline") : (modelData ? "Allow" : "Don't allow")
                        font.family: AgentChatPalette.family
                        font.pixelSize: AgentChatPalette.sp(12)
                        font.weight: Font.Medium
                        color: modelData ? "white" : AgentChatPalette.accent
                    }
                    TapHandler {
                        onTapped: {
                            if (card.server)
                                card.screen.answerServerRequest(card.approval.id, modelData)
                            else if (card.answersItself)
                                card.answered(card.approval.id, modelData)
                            else
                                card.screen.answerApproval(card.approval.id, modelData)
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
        Text {
            objectName: "approval_card_outcome"
            visible: !card.answerable
            text: card.outcomeWords(card.approval.outcome || "")
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(11)
            font.weight: Font.Medium
            color: card.approval.outcome === "approved" ? AgentChatPalette.accent : AgentChatPalette.muted
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Under the thread: approvals that wait on the person in another chat, or in none.
// A tap opens the first one's chat; approvals without a chat open the "Waiting on you"
// dialog: answering its only card closes it; of several, each answered card stays with
// its outcome and the dialog stays open.
Item {
    id: root
    property AgentChatScreen screen
    readonly property var chat: screen ? screen.controller : null
    // The "Waiting on you" dialog once made (null before its first opening).
    property Popup waitingPopup: null

    objectName: "approvals_elsewhere"
    visible: waitingModel.notice !== ""
    implicitHeight: visible ? pill.height + 8 : 0

    ApprovalsElsewhere {
        id: waitingModel
        conversationId: root.chat ? (root.chat.openingConversationId !== "" ? root.chat.openingConversationId : root.chat.conversationId) : ""
        streaming: root.chat !== null && root.chat.isStreaming
        Component.onCompleted: follow()
    }

    // Shows the approvals: the first one's chat, else the dialog of those without one.
    function view() {
        if (waitingModel.firstConversationId !== "") {
            root.screen.openConversation(waitingModel.firstConversationId)
        } else {
            waitingModel.openDialog()
            waitingDialog.active = true
            root.waitingPopup.open()
        }
    }

    Rectangle {
        id: pill
        objectName: "approval_notice"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 760)
        height: noticeRow.implicitHeight + 16
        radius: height / 2
        color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.10)
        border.width: 1
        border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.3)
        RowLayout {
            id: noticeRow
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            width: parent.width - 28
            spacing: 8
            QmFaIcon { text: "\uf132"; size: 12; color: AgentChatPalette.accent }
            Text {
                objectName: "approvals_elsewhere_text"
                Layout.fillWidth: true
                text: waitingModel.notice
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                color: AgentChatPalette.darkText
            }
            Text {
                objectName: "approval_notice_view"
                text: "View"
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                font.weight: Font.DemiBold
                color: AgentChatPalette.accent
            }
        }
        TapHandler { onTapped: root.view() }
    }

    // The dialog of the approvals without a chat, made the first time it is opened and
    // then kept.
    Loader {
        id: waitingDialog
        active: false
        // qmllint disable unqualified
        sourceComponent: Item {
            Component.onCompleted: root.waitingPopup = waiting
            Popup {
                id: waiting
                objectName: "approvals_waiting_popup"
                modal: true
                parent: Overlay.overlay
                width: parent ? Math.min(parent.width - 40, 560) : 480
                x: parent ? (parent.width - width) / 2 : 0
                y: parent ? (parent.height - height) / 2 : 0
                padding: 16
                background: Rectangle { radius: 16; color: AppTheme.cardColor }
                function answer(approvalId, outcome, at) {
                    if (waitingModel.answeredInDialog(approvalId, outcome, at))
                        waiting.close()
                }
                ColumnLayout {
                    objectName: "approvals_waiting_dialog"
                    anchors.fill: parent
                    spacing: 10
                    RowLayout {
                        Text {
                            Layout.fillWidth: true
                            text: "Waiting on you"
                            font.family: AgentChatPalette.family
                            font.pixelSize: QmScale.sp(16)
                            font.weight: Font.DemiBold
                            color: AgentChatPalette.darkText
                        }
                        QmFaIcon {
                            objectName: "approvals_waiting_close"
                            text: "\uf00d"
                            size: 14
                            color: AgentChatPalette.muted
                            MouseArea { anchors.fill: parent; onClicked: waiting.close() }
                            HoverHandler { id: closeHover; cursorShape: Qt.PointingHandCursor }
                            ToolTip.visible: closeHover.hovered
                            ToolTip.delay: 500
                            ToolTip.text: "Close"
                        }
                    }
                    // Many asks scroll within the window's height.
                    Flickable {
                        objectName: "approvals_waiting_scroll"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(askCards.implicitHeight,
                                                         Math.max(120, (waiting.parent ? waiting.parent.height : 600) - 140))
                        contentHeight: askCards.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        Column {
                            id: askCards
                            width: parent.width
                            spacing: 10
                            Repeater {
                                model: waitingModel.dialogCards
                                // qmllint disable unqualified
                                // The card is made from its file, so its QML is compiled when the
                                // first ask shows, not with the chat.
                                delegate: Loader {
                                    id: askCard
                                    required property var modelData
                                    width: askCards.width
                                    source: Qt.resolvedUrl("../../../../approvals/sheets/decisions/BrowserApprovalCard.qml")
                                    onLoaded: askCard.item.record = Qt.binding(() => askCard.modelData.record)
                                    Connections {
                                        target: askCard.item
                                        // After the card's own answer has run its course: the
                                        // dialog's cards are then made again.
                                        function onAnswered(outcome, at) {
                                            Qt.callLater(waiting.answer, askCard.modelData.record.id, outcome, at)
                                        }
                                    }
                                }
                                // qmllint enable unqualified
                            }
                        }
                    }
                }
            }
        }
    }
}

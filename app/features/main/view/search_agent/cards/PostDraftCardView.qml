pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The post draft card of the chat: where the draft stands, its text to edit and save,
// the outcome of posting with the published post's links, and the way to approval.
Rectangle {
    id: card

    required property PostDraftCardModel controller

    readonly property color toneColor: card.controller.tone === "error" ? AppTheme.dangerColor
        : card.controller.tone === "edited" ? AgentChatPalette.accent
        : card.controller.tone === "done" ? AppTheme.successColor
        : card.controller.tone === "waiting" ? AppTheme.warningColor
        : AgentChatPalette.caption

    objectName: "draft_card"
    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: AgentChatPalette.surface
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35)

    Connections {
        target: card.controller
        function onChanged() {
            if (field.text !== card.controller.text)
                field.text = card.controller.text
        }
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            QmFaIcon { objectName: "draft_card_icon"; text: "\uf31c"; size: 13; color: AgentChatPalette.accent }
            Text {
                objectName: "draft_card_title"
                Layout.fillWidth: true
                text: card.controller.headerTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: AgentChatPalette.darkText
            }
            Rectangle {
                objectName: "draft_card_pill"
                implicitWidth: pillText.implicitWidth + 16
                implicitHeight: 20
                radius: 10
                color: AgentChatPalette.withAlpha(card.toneColor, 0.14)
                Text {
                    id: pillText
                    objectName: "draft_card_status"
                    anchors.centerIn: parent
                    text: card.controller.statusWord
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: card.toneColor
                }
            }
            Item {
                objectName: "draft_card_copy"
                implicitWidth: 22
                implicitHeight: 22
                QmFaIcon { anchors.centerIn: parent; text: "\uf0c5"; size: 11; color: AgentChatPalette.caption }
                MouseArea {
                    id: copyArea
                    objectName: "draft_card_copy_area"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.controller.copyText()
                }
                ToolTip {
                    objectName: "draft_card_copy_tip"
                    visible: copyArea.containsMouse
                    text: "Copy"
                }
            }
        }
        Text {
            objectName: "draft_card_not_connected"
            Layout.fillWidth: true
            visible: card.controller.notConnected
            text: "Not connected yet — connect it before posting"
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: AppTheme.warningColor
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: Math.min(Math.max(field.implicitHeight, field.lineHeight * 3), field.lineHeight * 16) + 16
            radius: 10
            color: AgentChatPalette.surfaceAlt
            border.width: 1
            border.color: field.activeFocus ? AgentChatPalette.accent : AgentChatPalette.withAlpha(AgentChatPalette.caption, 0.3)
            clip: true
            TextEdit {
                id: field
                objectName: "draft_card_text"
                readonly property real lineHeight: fontMetrics.height
                x: 10
                y: 8
                width: parent.width - 20
                readOnly: card.controller.posted
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AgentChatPalette.darkText
                selectionColor: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.3)
                Component.onCompleted: text = card.controller.text
                onTextChanged: if (text !== card.controller.text) card.controller.text = text
                FontMetrics { id: fontMetrics; font: field.font }
                Text {
                    objectName: "draft_card_hint"
                    visible: field.text.length === 0
                    text: "Write the post…"
                    font: field.font
                    color: AgentChatPalette.caption
                }
            }
        }
        Text {
            objectName: "draft_card_outcome"
            Layout.fillWidth: true
            visible: card.controller.outcomeLine.length > 0
            text: card.controller.outcomeLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: card.controller.outcomeIsError ? AppTheme.dangerColor : AgentChatPalette.muted
        }
        Flow {
            objectName: "draft_card_links"
            Layout.fillWidth: true
            visible: card.controller.postLinks.length > 0
            spacing: 8
            Repeater {
                model: card.controller.postLinks
                delegate: Rectangle {
                    id: link
                    required property var modelData
                    objectName: "draft_card_link_" + modelData.platform
                    implicitWidth: linkRow.implicitWidth + 20
                    implicitHeight: 28
                    radius: 8
                    color: AgentChatPalette.surfaceAlt
                    border.width: 1
                    border.color: AgentChatPalette.withAlpha(AgentChatPalette.caption, 0.3)
                    Row {
                        id: linkRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            objectName: link.objectName + "_label"
                            text: link.modelData.label
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: AgentChatPalette.darkText
                        }
                        QmFaIcon { text: "\uf35d"; size: 10; color: AgentChatPalette.caption }
                    }
                    MouseArea {
                        objectName: link.objectName + "_area"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: card.controller.openLink(link.modelData.url)
                    }
                }
            }
        }
        PostDraftCardButton {
            objectName: "draft_card_try_again"
            visible: card.controller.showTryAgain
            label: "Try again"
            primary: true
            onClicked: card.controller.sendForApproval()
        }
        RowLayout {
            objectName: "draft_card_footer"
            Layout.fillWidth: true
            visible: !card.controller.posted
            spacing: 8
            Text {
                objectName: "draft_card_counter"
                visible: card.controller.showCounter
                text: card.controller.counterText
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                color: card.controller.counterOver ? AppTheme.warningColor : AgentChatPalette.caption
            }
            Item { Layout.fillWidth: true }
            PostDraftCardButton {
                objectName: "draft_card_post"
                visible: card.controller.showPostOrSchedule
                label: "Post or schedule"
                enabledState: !card.controller.saving
                onClicked: card.controller.sendForApproval()
            }
            PostDraftCardButton {
                objectName: "draft_card_activity"
                visible: card.controller.showApproveInActivity
                label: "Approve in Activity"
                icon: "\uf08e"
                onClicked: card.controller.openActivity()
            }
            PostDraftCardButton {
                objectName: "draft_card_save"
                visible: card.controller.dirty
                label: "Save"
                primary: true
                busy: card.controller.saving
                onClicked: card.controller.save()
            }
        }
    }
}

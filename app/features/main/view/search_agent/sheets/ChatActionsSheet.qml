import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The small sheet of one conversation's actions: "Rename" and a red "Delete". The
// choice is told once the sheet has closed; closing it without a choice tells nothing.
Popup {
    id: sheet
    property string conversationId
    property string title
    signal chosen(string action, string conversationId, string title)

    objectName: "chat_actions_popup"
    modal: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 480) : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 12

    property string pending: ""
    function openFor(id, chatTitle) {
        conversationId = id
        title = chatTitle
        pending = ""
        open()
    }
    function choose(action) {
        pending = action
        close()
    }
    onClosed: if (pending !== "") chosen(pending, conversationId, title)

    background: Rectangle {
        radius: 20
        color: AppTheme.cardColor
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 20; color: parent.color }
    }
    contentItem: ColumnLayout {
        objectName: "chat_actions_sheet"
        spacing: 0
        Repeater {
            model: [
                { action: "rename", glyph: "\uf303", label: "Rename", red: false },
                { action: "delete", glyph: "\uf2ed", label: "Delete", red: true }
            ]
            // qmllint disable unqualified
            delegate: Item {
                required property var modelData
                objectName: "chat_action_" + modelData.action
                Layout.fillWidth: true
                implicitHeight: 48
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    spacing: 14
                    QmFaIcon {
                        text: modelData.glyph
                        size: 15
                        color: modelData.red ? "#FFE53935" : AgentChatPalette.darkText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.label
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(14)
                        color: modelData.red ? "#FFE53935" : AgentChatPalette.darkText
                    }
                }
                QmSheetTapHandler { onTapped: sheet.choose(modelData.action) }
            }
            // qmllint enable unqualified
        }
    }
}

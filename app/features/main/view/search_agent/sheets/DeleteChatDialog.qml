import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Asks before a conversation leaves the person's list: its name (or "Untitled chat"),
// what stays in the projects, "Cancel" and a red "Delete". Only "Delete" goes on;
// closing the dialog any other way changes nothing.
Popup {
    id: dialog
    property string conversationId
    property string name
    signal confirmed(string conversationId)

    objectName: "delete_chat_popup"
    modal: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 40, 420) : 420
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 20

    function openFor(id, title) {
        conversationId = id
        const trimmed = (title || "").trim()
        name = trimmed === "" ? "Untitled chat" : trimmed
        open()
    }

    background: Rectangle { radius: 16; color: AppTheme.cardColor }
    contentItem: ColumnLayout {
        objectName: "delete_chat_dialog"
        spacing: 14
        Text {
            objectName: "delete_chat_title"
            Layout.fillWidth: true
            text: "Delete \u201c" + dialog.name + "\u201d?"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(16)
            font.weight: Font.DemiBold
            color: AgentChatPalette.darkText
        }
        Text {
            Layout.fillWidth: true
            text: "The conversation leaves your list. Anything it produced \u2014 videos, tracks, boards \u2014 stays in your projects."
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(12)
            lineHeight: 1.3
            color: AgentChatPalette.muted
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "delete_chat_cancel"
                text: "Cancel"
                flat: true
                palette.buttonText: AgentChatPalette.caption
                onClicked: dialog.close()
            }
            Button {
                objectName: "delete_chat_confirm"
                text: "Delete"
                flat: true
                palette.buttonText: "#FFE53935"
                onClicked: {
                    const id = dialog.conversationId
                    dialog.close()
                    dialog.confirmed(id)
                }
            }
        }
    }
}

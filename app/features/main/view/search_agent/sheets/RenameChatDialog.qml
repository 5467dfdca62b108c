import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The dialog in which the person types a new title for an agent conversation: the
// field starts with the current title selected, holds at most 200 characters, and
// Enter saves while Escape cancels, wherever the focus is in the dialog. It closes
// once: a second save or cancel that arrives before it is gone does nothing.
Popup {
    id: dialog
    property string currentTitle
    property bool closedOnce: false
    // The text to save, untrimmed.
    signal saved(string title)
    signal cancelled()

    objectName: "rename_chat_popup"
    modal: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 40, 420) : 420
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 20
    closePolicy: Popup.CloseOnPressOutside

    function openFor(title) {
        currentTitle = title
        closedOnce = false
        field.text = title.slice(0, 200)
        open()
        field.forceActiveFocus()
        field.selectAll()
    }
    function finish(result) {
        if (closedOnce)
            return
        closedOnce = true
        close()
        if (result === undefined)
            cancelled()
        else
            saved(result)
    }
    onClosed: if (!closedOnce) finish(undefined)

    background: Rectangle { radius: 16; color: AppTheme.cardColor }
    ColumnLayout {
        objectName: "rename_chat_dialog"
        anchors.fill: parent
        spacing: 14
        // The dialog's keys wherever its focus is (a key the focused control leaves
        // comes here): Enter and the keypad's Enter save the field's text, Escape cancels.
        Keys.onReturnPressed: dialog.finish(field.text)
        Keys.onEnterPressed: dialog.finish(field.text)
        Keys.onEscapePressed: dialog.finish(undefined)
        Text {
            text: "Rename chat"
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(16)
            font.weight: Font.DemiBold
            color: AgentChatPalette.darkText
        }
        TextField {
            id: field
            objectName: "rename_chat_field"
            Layout.fillWidth: true
            maximumLength: 200
            color: AgentChatPalette.darkText
            font.family: AgentChatPalette.family
            onAccepted: dialog.finish(text)
            Keys.onEscapePressed: dialog.finish(undefined)
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "rename_chat_cancel"
                text: "Cancel"
                flat: true
                palette.buttonText: AgentChatPalette.caption
                onClicked: dialog.finish(undefined)
            }
            Button {
                objectName: "rename_chat_save"
                text: "Save"
                onClicked: dialog.finish(field.text)
            }
        }
    }
}

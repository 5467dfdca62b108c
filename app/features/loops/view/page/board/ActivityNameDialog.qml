import QtQuick
import QtQuick.Controls
import Quillmere

// The one-line name dialog of boards and columns: the title, a field (focused at
// once, with the initial text) and "Cancel" and "Save". Enter saves. `answered` gives
// the raw text; a dismissed dialog answers nothing.
Dialog {
    id: dialog
    property string initialText: ""
    signal answered(string text)

    objectName: "name_dialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 360
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function ask(title, initial) {
        dialog.title = title
        dialog.initialText = initial || ""
        field.text = dialog.initialText
        open()
    }
    function save() {
        if (!visible)
            return
        const text = field.text
        close()
        answered(text)
    }
    onOpened: { field.forceActiveFocus(); field.selectAll() }

    background: Rectangle {
        radius: 16
        color: AppTheme.sheetBackground
        border.color: AppTheme.cardBorderColor
    }
    header: Text {
        objectName: "name_dialog_title"
        leftPadding: 20
        topPadding: 18
        text: dialog.title
        textFormat: Text.PlainText
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 17
        font.weight: Font.Bold
    }
    TextField {
        id: field
        width: parent.width
        objectName: "name_dialog_field"
        placeholderText: "Errands, Reading, This week…"
        color: AppTheme.textPrimary
        placeholderTextColor: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        onAccepted: dialog.save()
        background: Rectangle {
            implicitHeight: 40
            radius: 10
            color: AppTheme.inputBackground
            border.color: field.activeFocus ? AppTheme.accentColor : AppTheme.cardBorderColor
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        rightPadding: 16
        bottomPadding: 14
        spacing: 8
        ActivityButton {
            objectName: "name_dialog_save"
            kind: "text"
            label: "Save"
            buttonHeight: 36
            action: function() { dialog.save() }
        }
        ActivityButton {
            objectName: "name_dialog_cancel"
            kind: "text"
            label: "Cancel"
            buttonHeight: 36
            action: function() { if (dialog.visible) dialog.close() }
        }
    }
}

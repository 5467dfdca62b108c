import QtQuick
import QtQuick.Controls
import Quillmere

// One name to type (a playlist's or a track's); the owner decides whether a
// submitted name closes it.
MusicLibDialogFrame {
    id: dialog
    property string hint: ""
    property string confirmLabel: "Save"
    property string initialText: ""
    signal submitted(string text)
    markup: playlistAddMarkup
    onOpened: { field.text = dialog.initialText; field.forceActiveFocus() }
    onClosed: dialog.initialText = ""
    TextField {
        id: field
        objectName: dialog.objectName + "Field"
        width: parent.width
        placeholderText: dialog.hint
        placeholderTextColor: QmDt.textTertiary
        font.family: QmDt.fontFamily
        font.pixelSize: 14
        color: QmDt.textPrimary
        leftPadding: 14
        rightPadding: 14
        verticalAlignment: TextInput.AlignVCenter
        background: Rectangle { implicitHeight: 44; radius: 12; color: QmDt.inputBg; border.width: 1; border.color: field.activeFocus ? QmDt.focusRing : QmDt.border }
        onAccepted: dialog.submitted(field.text)
    }
    Row {
        width: parent.width
        spacing: 10
        MusicLibDialogButton {
            objectName: dialog.objectName + "Cancel"
            width: (parent.width - 10) / 3
            label: "Cancel"
            onClicked: dialog.close()
        }
        MusicLibDialogButton {
            objectName: dialog.objectName + "Confirm"
            width: (parent.width - 10) * 2 / 3
            label: dialog.confirmLabel
            filled: true
            onClicked: dialog.submitted(field.text)
        }
    }
}

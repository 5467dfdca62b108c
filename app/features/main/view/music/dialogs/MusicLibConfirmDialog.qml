import QtQuick
import Quillmere

// A message with its answer: "Delete" under "Delete Track", "OK" under "Not renamed".
MusicLibDialogFrame {
    id: dialog
    property string message: ""
    property string confirmLabel: "OK"
    property string cancelLabel: "Cancel"
    property bool danger: false
    signal confirmed()
    tint: danger ? "#e53935" : "#1e88e5"
    QmDtText {
        objectName: dialog.objectName + "Message"
        width: parent.width
        text: dialog.message
        wrapMode: Text.WordWrap
        maximumLineCount: 6
        color: QmDt.textSecondary
    }
    Row {
        anchors.right: parent.right
        spacing: 10
        MusicLibDialogButton {
            objectName: dialog.objectName + "Cancel"
            visible: dialog.cancelLabel.length > 0
            width: 96
            label: dialog.cancelLabel
            onClicked: dialog.close()
        }
        MusicLibDialogButton {
            objectName: dialog.objectName + "Confirm"
            width: 96
            label: dialog.confirmLabel
            filled: true
            danger: dialog.danger
            onClicked: { dialog.close(); dialog.confirmed() }
        }
    }
}

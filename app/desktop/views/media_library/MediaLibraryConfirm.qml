import QtQuick
import QtQuick.Controls
import Quillmere

// A question with "Cancel" and a confirming button; closing it otherwise is "Cancel".
// For removal a third answer: remove from the library, or remove and delete the file.
Popup {
    id: dialog
    objectName: "mediaLibraryConfirm"
    property string title: ""
    property string body: ""
    property string confirmLabel: ""
    property bool removal: false
    property bool answered: false
    signal confirmed(bool yes)
    signal removeChosen(string choice)

    function ask(t, b, label) {
        dialog.removal = false
        dialog.title = t
        dialog.body = b
        dialog.confirmLabel = label
        dialog.answered = false
        dialog.open()
    }
    function askRemoval(t) {
        dialog.removal = true
        dialog.title = t
        dialog.body = "You can take it out of the library and keep the file, or delete the file from this computer as well."
        dialog.answered = false
        dialog.open()
    }
    function answer(value) {
        dialog.answered = true
        dialog.close()
        if (dialog.removal)
            dialog.removeChosen(value)
        else
            dialog.confirmed(value === "yes")
    }
    onClosed: if (!dialog.answered) answer("")

    modal: true
    // The page behind is dimmed as under the program's other modal sheets (the style's
    // own veil is barely seen on the desktop's grounds).
    Overlay.modal: Rectangle { objectName: "mediaConfirmScrim"; color: Qt.rgba(0, 0, 0, 0.45) }
    width: dialog.removal ? 520 : 440
    padding: 22
    background: Rectangle { radius: 12; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }
    contentItem: Column {
        spacing: 12
        QmDtText { objectName: "mediaConfirmTitle"; width: parent.width; textStyle: "title"; text: dialog.title }
        QmDtText {
            objectName: "mediaConfirmBody"
            width: parent.width
            textStyle: "body"
            wrapMode: Text.Wrap
            maximumLineCount: 6
            text: dialog.body
        }
        QmDtText {
            objectName: "mediaRemoveWarning"
            visible: dialog.removal
            textStyle: "body"
            color: QmDt.warning
            text: "Deleting the file cannot be undone."
        }
        Flow {
            width: parent.width
            spacing: 8
            layoutDirection: Qt.RightToLeft
            QmButton {
                objectName: "mediaConfirmYes"
                visible: !dialog.removal
                label: dialog.confirmLabel
                onTapped: dialog.answer("yes")
            }
            QmGhostButton {
                objectName: "mediaRemoveDisk"
                visible: dialog.removal
                icon: "\uf1f8"
                label: "Remove and delete file"
                danger: true
                onTapped: dialog.answer("disk")
            }
            QmGhostButton {
                objectName: "mediaRemoveLibrary"
                visible: dialog.removal
                label: "Remove from library"
                onTapped: dialog.answer("library")
            }
            QmGhostButton {
                objectName: "mediaConfirmCancel"
                label: "Cancel"
                onTapped: dialog.answer("")
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// Renaming a track: its name in a field; Save (or Return) hands the trimmed text to
// the page, which ignores a blank one or the name it has; the outcome shows in the
// table's MusicRenameResult.
Popup {
    id: dialog
    objectName: "musicRenameDialog"
    required property DesktopMusicPage music
    property int row: -1
    property string refusal: ""

    function openFor(index) {
        row = index
        refusal = ""
        field.text = music.rowName(index)
        open()
        field.input.forceActiveFocus()
        field.input.selectAll()
    }
    function save() {
        const title = field.text.trim()
        if (title.length > 0 && title !== music.rowName(row))
            music.renameRow(row, title)
        close()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    width: 380
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 14; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }

    Column {
        width: dialog.availableWidth
        spacing: 14
        QmDtText { textStyle: "title"; text: "Edit title" }
        QmTextField {
            id: field
            objectName: "musicRenameField"
            input.objectName: "musicRenameInput"
            width: parent.width
            icon: "\uf304"
            hint: "Track name"
            input.maximumLength: 120
            onSubmitted: dialog.save()
        }
        QmDtText {
            objectName: "musicRenameRefusal"
            elide: Text.ElideNone
            maximumLineCount: 4
            visible: dialog.refusal.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            color: QmDt.danger
            text: dialog.refusal
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            QmGhostButton { objectName: "musicRenameCancel"; label: "Cancel"; onTapped: dialog.close() }
            QmButton {
                objectName: "musicRenameSave"
                label: "Save"
                onTapped: dialog.save()
            }
        }
    }
}

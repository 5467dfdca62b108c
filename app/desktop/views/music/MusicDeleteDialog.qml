import QtQuick
import QtQuick.Controls
import Quillmere

// Asks before a track is deleted, saying so when its published copy goes too; only
// Delete hands the row to the page.
Popup {
    id: dialog
    objectName: "musicDeleteDialog"
    required property DesktopMusicPage music
    property int row: -1
    property string trackName: ""
    property bool published: false

    function openFor(index) {
        row = index
        trackName = music.rowName(index)
        published = music.rowPublished(index)
        open()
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
        QmDtText { textStyle: "title"; text: "Delete track" }
        QmDtText {
            objectName: "musicDeleteText"
            elide: Text.ElideNone
            maximumLineCount: 4
            width: parent.width
            wrapMode: Text.Wrap
            color: QmDt.textSecondary
            text: "Delete \u201c" + dialog.trackName + "\u201d" + (dialog.published
                  ? "? It is published, so it also comes off Quillmere. This cannot be undone."
                  : " from your library? This cannot be undone.")
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            QmGhostButton { objectName: "musicDeleteCancel"; label: "Keep it"; onTapped: dialog.close() }
            QmButton {
                objectName: "musicDeleteConfirm"
                label: "Delete"
                onTapped: { dialog.close(); dialog.music.deleteRow(dialog.row) }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// Asks before a track is deleted: its title, that its audio, artwork and published copy
// go with it; Delete hands the row to the page.
Popup {
    id: dialog
    objectName: "musicDeleteDialog"
    required property DesktopMusicPage music
    property int row: -1
    property string trackTitle: ""

    function openFor(index) {
        row = index
        trackTitle = music.rowTitle(index)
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
        QmDtText { textStyle: "title"; text: "Delete track?" }
        QmDtText {
            objectName: "musicDeleteText"
            elide: Text.ElideNone
            maximumLineCount: 4
            width: parent.width
            wrapMode: Text.Wrap
            color: QmDt.textSecondary
            text: "\u201c" + dialog.trackTitle + "\u201d leaves your library with its audio and artwork. If it is published, its public copy goes too."
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            QmGhostButton { objectName: "musicDeleteCancel"; label: "Cancel"; onTapped: dialog.close() }
            QmButton {
                objectName: "musicDeleteConfirm"
                label: "Delete"
                onTapped: { dialog.close(); dialog.music.deleteRow(dialog.row) }
            }
        }
    }
}

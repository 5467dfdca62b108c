import QtQuick
import QtQuick.Controls
import Quillmere

// A track's menu in the table: Rename and Delete, for the person's own tracks. Each
// opens its dialog; the table keeps one menu for all its rows.
Popup {
    id: menu
    objectName: "musicTrackMenu"
    required property DesktopMusicPage music
    property int row: -1

    signal renameChosen(int row)
    signal deleteChosen(int row)

    function openFor(index, item) {
        row = index
        const at = item.mapToItem(Overlay.overlay, item.width - width, item.height)
        x = Math.max(8, at.x)
        y = Math.min(at.y, (parent ? parent.height : at.y + height) - height - 8)
        open()
    }

    parent: Overlay.overlay
    width: 180
    padding: 6
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 10; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }

    Column {
        width: menu.availableWidth
        QmHoverable {
            objectName: "musicTrackMenuRename"
            width: parent.width
            height: 34
            radius: 6
            accessibleName: "Rename"
            onTapped: { menu.close(); menu.renameChosen(menu.row) }
            Row {
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                spacing: 10
                QmFaIcon { text: "\uf304"; size: 12; color: QmDt.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                QmDtText { text: "Rename"; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        QmHoverable {
            objectName: "musicTrackMenuDelete"
            width: parent.width
            height: 34
            radius: 6
            accessibleName: "Delete"
            onTapped: { menu.close(); menu.deleteChosen(menu.row) }
            Row {
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                spacing: 10
                QmFaIcon { text: "\uf2ed"; size: 12; color: QmDt.danger; anchors.verticalCenter: parent.verticalCenter }
                QmDtText { text: "Delete"; color: QmDt.danger; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
}

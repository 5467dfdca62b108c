pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Add to Playlist": the person's playlists, a check on those holding the track; a
// row puts the track in or takes it out. Without playlists it offers to make one. The
// rows are the dialog's own live list, read while it is open, a spinner until it comes.
MusicLibDialogFrame {
    id: dialog
    objectName: "musicAddToPlaylistDialog"
    required property MusicLibraryScreen screen
    signal createRequested()
    heading: "Add to Playlist"
    markup: playlistAddMarkup
    tint: "#43a047"
    padding: 20
    closable: true
    onClosed: dialog.screen.closePlaylistDialog()
    Column {
        objectName: "musicNoPlaylists"
        visible: !dialog.screen.hasPlaylists
        width: parent.width
        spacing: 10
        QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf0cb"; size: 36; color: QmDt.textTertiary }
        QmDtText { anchors.horizontalCenter: parent.horizontalCenter; text: "No playlists yet"; color: QmDt.textSecondary }
        MusicLibDialogButton {
            objectName: "musicNoPlaylistsCreate"
            width: parent.width
            label: "+ Create Playlist"
            filled: true
            onClicked: { dialog.close(); dialog.createRequested() }
        }
    }
    Item {
        objectName: "musicPlaylistsLoading"
        visible: dialog.screen.hasPlaylists && dialog.screen.playlistsLoading
        width: parent.width
        height: 56
        BusyIndicator { anchors.centerIn: parent; running: parent.visible; width: 28; height: 28 }
    }
    ListView {
        id: rows
        visible: dialog.screen.hasPlaylists && !dialog.screen.playlistsLoading
        width: parent.width
        height: Math.min(contentHeight, 300)
        clip: true
        model: dialog.screen.playlists
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "musicPlaylistRow_" + index
            width: rows.width
            height: 56
            Rectangle { width: parent.width; height: 1; color: QmDt.border; visible: row.index > 0 }
            Rectangle {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 10
                color: row.modelData.holds ? Qt.alpha("#43a047", 0.15) : Qt.alpha(QmDt.textPrimary, 0.06)
                QmFaIcon { anchors.centerIn: parent; text: row.modelData.holds ? "\uf058" : "\uf0cb"; color: row.modelData.holds ? "#43a047" : QmDt.textTertiary }
            }
            Column {
                anchors.left: mark.right
                anchors.leftMargin: 10
                anchors.right: check.left
                anchors.verticalCenter: parent.verticalCenter
                QmDtText { objectName: "playlistName"; width: parent.width; text: row.modelData.name; font.pixelSize: 14; color: QmDt.textPrimary }
                QmDtText { objectName: "playlistCount"; text: row.modelData.count; font.pixelSize: 12; color: QmDt.textSecondary }
            }
            QmFaIcon { id: check; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; visible: row.modelData.holds; text: "\uf00c"; color: "#43a047" }
            // A mouse area takes the press, so the tap never reaches the card under the dialog.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: { dialog.close(); dialog.screen.togglePlaylist(row.modelData.id) }
            }
        }
    }
}

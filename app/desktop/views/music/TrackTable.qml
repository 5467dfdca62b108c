pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The Music page's track table: a header of the columns that fit the width, then one
// 46-pixel row per track, built as they scroll into view; one menu and its dialogs
// (rename, delete, the music video choice) for all rows.
Item {
    id: table
    required property DesktopMusicPage music
    readonly property var columns: music.columnsFor(width)

    Item {
        id: head
        objectName: "musicTableHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 32; rightMargin: 32 }
        height: 30
        Row {
            anchors.fill: parent
            QmDtText { width: 44; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "#" }
            QmDtText { width: table.columns.titleRoom; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "TITLE" }
            QmDtText { visible: table.columns.artist; width: 170; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "ARTIST" }
            QmDtText { visible: table.columns.mood; width: 130; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "MOOD" }
            QmDtText { visible: table.columns.plays; width: 70; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "PLAYS" }
            QmDtText { width: 64; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "TIME" }
        }
        QmDivider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } }
    }
    ListView {
        id: list
        objectName: "musicTableRows"
        anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: parent.bottom }
        clip: true
        bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: table.music.rowsModel
        // Rows scrolled out are handed to the rows scrolled in, not made anew.
        reuseItems: true
        delegate: MusicTrackRow {
            width: list.width
            music: table.music
            columns: table.columns
            onMenuRequested: (index, anchor) => menu.openFor(index, anchor)
            onMenuRequestedAt: (index, px, py) => menu.openAt(index, px, py)
        }
    }
    MusicTrackMenu {
        id: menu
        music: table.music
        onChosen: (row, value) => {
            if (value === "rename")
                renameDialog.openFor(row)
            else if (value === "delete")
                deleteDialog.openFor(row)
            else
                table.music.runRowAction(row, value)
        }
    }
    Connections {
        target: table.music
        function onVideoOptionsRequested(index, name) { videoDialog.openFor(index, name) }
        // The outcome of a rename, whether or not the dialog is still up.
        function onRenamed(title, reason) { renameResult.openWith(title, reason) }
    }
    MusicRenameResult { id: renameResult }
    MusicVideoOptionsDialog { id: videoDialog; music: table.music }
    MusicRenameDialog { id: renameDialog; music: table.music }
    MusicDeleteDialog { id: deleteDialog; music: table.music }
}

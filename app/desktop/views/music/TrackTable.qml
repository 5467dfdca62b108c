pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The Music page's track table: a header of the columns that fit the width, then one
// 46-pixel row per track, built as they scroll into view; one menu and its dialogs
// (rename, delete, the music video choice) for all rows, made on first use.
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
            QmDtText { lineHeight: 1; width: 44; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "#" }
            QmDtText { lineHeight: 1; width: table.columns.titleRoom; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "TITLE" }
            QmDtText { lineHeight: 1; visible: table.columns.artist; width: 170; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "ARTIST" }
            QmDtText { lineHeight: 1; visible: table.columns.mood; width: 130; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "MOOD" }
            QmDtText { lineHeight: 1; visible: table.columns.plays; width: 70; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "PLAYS" }
            QmDtText { lineHeight: 1; width: 64; height: parent.height; verticalAlignment: Text.AlignVCenter; textStyle: "overline"; text: "TIME" }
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
            onMenuRequested: (index, anchor) => table.menu().openFor(index, anchor)
            onMenuRequestedAt: (index, px, py) => table.menu().openAt(index, px, py)
        }
    }
    // Rows made again (a track played changes them all) take the keys from the row they
    // were on: once those have fallen to nothing, the row now at that place takes them.
    // Keys gone anywhere outside the table end the memory.
    Connections {
        target: table.Window.window
        function onActiveFocusItemChanged() {
            const window = table.Window.window
            const holder = window ? window.activeFocusItem : null
            if (table.music.keyedRow < 0)
                return
            if (holder && holder !== window.contentItem && holder !== list && holder !== list.contentItem) {
                let inside = holder.parent
                while (inside && inside !== table)
                    inside = inside.parent
                if (!inside)
                    table.music.keyedRow = -1
                return
            }
            const row = list.itemAtIndex(table.music.keyedRow) as MusicTrackRow
            if (row && table.visible)
                row.takeBackTheKeys()
        }
    }
    Connections {
        target: table.music
        function onVideoOptionsRequested(index, name) {
            (table.made(videoDialog, "MusicVideoOptionsDialog.qml") as MusicVideoOptionsDialog).openFor(index, name)
        }
        // The outcome of a rename, whether or not the dialog is still up.
        function onRenamed(title, reason) {
            (table.made(renameResult, "MusicRenameResult.qml") as MusicRenameResult).openWith(title, reason)
        }
    }

    // The menu and the dialogs are made the first time they are asked for, and kept: a
    // page that is only looked at makes none of them.
    function made(loader: Loader, file: string): QtObject {
        if (!loader.item)
            loader.setSource(file, file === "MusicRenameResult.qml" ? {} : { music: table.music })
        return loader.item
    }
    function menu(): MusicTrackMenu {
        const first = !menuLoader.item
        const made = table.made(menuLoader, "MusicTrackMenu.qml") as MusicTrackMenu
        if (first)
            made.chosen.connect(table.choose)
        return made
    }
    function choose(row: int, value: string) {
        if (value === "rename")
            (table.made(renameDialog, "MusicRenameDialog.qml") as MusicRenameDialog).openFor(row)
        else if (value === "delete")
            (table.made(deleteDialog, "MusicDeleteDialog.qml") as MusicDeleteDialog).openFor(row)
        else
            table.music.runRowAction(row, value)
    }
    Loader { id: menuLoader }
    Loader { id: renameResult }
    Loader { id: videoDialog }
    Loader { id: renameDialog }
    Loader { id: deleteDialog }
}

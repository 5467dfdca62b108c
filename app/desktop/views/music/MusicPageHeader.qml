import QtQuick
import Quillmere

// The Music page's header: the list's title and counts, the search field, and Play
// all, Shuffle and Refresh.
Item {
    id: header
    objectName: "musicHeader"
    required property DesktopMusicPage music
    height: 128

    QmDtText {
        id: titleText
        objectName: "musicTitle"
        anchors { left: parent.left; leftMargin: 32; top: parent.top; topMargin: 20; right: search.left; rightMargin: 16 }
        textStyle: "display"
        text: header.music.title
    }
    QmDtText {
        id: countsText
        objectName: "musicCounts"
        anchors { left: titleText.left; top: titleText.bottom; topMargin: 4 }
        textStyle: "caption"
        color: QmDt.textSecondary
        text: header.music.countsLine
    }
    QmTextField {
        id: search
        objectName: "musicSearch"
        input.objectName: "musicSearchInput"
        anchors { right: parent.right; rightMargin: 32; top: parent.top; topMargin: 22 }
        width: 280
        hint: "Search title, artist, mood, lyrics…"
        text: header.music.searchText
        onEdited: (text) => header.music.searchText = text
        // The search's fields are made while the person moves to the field, not on
        // their first key.
        onFocusedChanged: if (focused) header.music.prepareSearch()
        QmIconButton {
            objectName: "musicSearchClear"
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            visible: header.music.searchActive
            size: 24
            iconSize: 11
            icon: "\uf00d"
            tooltip: "Clear"
            onTapped: header.music.clearSearch()
        }
    }
    Row {
        anchors { left: titleText.left; top: countsText.bottom; topMargin: 12 }
        spacing: 8
        QmButton { objectName: "musicPlayAll"; icon: "\uf04b"; label: "Play all"; onTapped: header.music.playAll() }
        QmGhostButton { objectName: "musicShuffle"; icon: "\uf074"; label: "Shuffle"; onTapped: header.music.shuffle() }
        QmGhostButton { objectName: "musicRefresh"; icon: "\uf021"; label: "Refresh"; onTapped: header.music.refresh() }
    }
    QmDivider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } }
}

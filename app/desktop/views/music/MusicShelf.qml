pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One shelf of the Music home: title and subtitle, "Play all", and a row of track
// tiles; a click on a tile's artwork plays it within the shelf.
FocusScope {
    id: shelf
    required property DesktopMusicPage music
    required property var modelData
    required property int index
    objectName: "musicShelf_" + index
    height: 300

    QmDtText {
        id: shelfTitle
        anchors { left: parent.left; leftMargin: 32; top: parent.top; right: playAll.left; rightMargin: 12 }
        textStyle: "title"
        text: shelf.modelData.title
    }
    QmDtText {
        anchors { left: shelfTitle.left; top: shelfTitle.bottom; topMargin: 2 }
        textStyle: "caption"
        color: QmDt.textSecondary
        text: shelf.modelData.subtitle
    }
    QmGhostButton {
        id: playAll
        objectName: "musicShelfPlayAll_" + shelf.index
        anchors { right: parent.right; rightMargin: 32; top: parent.top }
        icon: "\uf04b"
        label: "Play all"
        onTapped: shelf.music.playShelf(shelf.index)
    }
    ListView {
        id: cards
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 52 }
        height: 220
        leftMargin: 32
        rightMargin: 32
        orientation: ListView.Horizontal
        spacing: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: shelf.modelData.tracks
        // Every tile of the row is kept made, not only those in sight (a shelf holds a
        // bounded few): Tab goes through the tiles in the order they are made, so a tile
        // let go and made again as the row moved would be met out of order, or skipped,
        // going back with Shift+Tab.
        cacheBuffer: Math.max(0, count * (168 + spacing))
        delegate: MusicShelfTile {
            required property var modelData
            objectName: "musicCard_" + shelf.index + "_" + index
            track: modelData
            onTapped: shelf.music.playShelfTrack(shelf.index, index)
        }
    }
    QmDivider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 32; rightMargin: 32 } }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The Music home: its shelves in one scrolling column, with the audiobooks and
// podcasts row after "Pick up where you left off" (first when there is none), or that
// row over the empty library.
Item {
    id: home
    required property DesktopMusicPage music
    readonly property int shelfCount: home.music.shelves.length
    // Where the audiobooks row stands among the shelves: after the recent shelf.
    readonly property int seriesAt: shelfCount > 0 && home.music.shelves[0].title === "Pick up where you left off" ? 1 : 0

    function reveal(item: Item) {
        const top = item.mapToItem(shelfList.contentItem, 0, 0).y
        const bottom = top + Math.min(item.height, shelfList.height)
        if (top < shelfList.contentY)
            shelfList.contentY = top
        else if (bottom > shelfList.contentY + shelfList.height)
            shelfList.contentY = bottom - shelfList.height
    }
    ListView {
        id: shelfList
        objectName: "musicShelves"
        anchors.fill: parent
        visible: count > 0
        clip: true
        topMargin: 16
        bottomMargin: 16
        model: home.music.shelves
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        delegate: Column {
            id: slot
            required property var modelData
            required property int index
            width: shelfList.width
            // The row stands before the shelf at its place, or after the last shelf
            // when its place is past the end (only the recent shelf is shown).
            Loader {
                width: slot.width
                active: slot.index === home.seriesAt
                source: "MusicAudiobooksRow.qml"
            }
            MusicShelf {
                id: shelf
                width: slot.width
                music: home.music
                modelData: slot.modelData
                index: slot.index
                // The keys coming to the shelf scroll the home so it shows whole.
                onActiveFocusChanged: if (activeFocus) home.reveal(shelf)
            }
            Loader {
                width: slot.width
                active: home.seriesAt === home.shelfCount && slot.index === home.shelfCount - 1
                source: "MusicAudiobooksRow.qml"
            }
        }
    }
    Loader {
        id: emptySeries
        width: parent.width
        y: 16
        active: shelfList.count === 0
        source: "MusicAudiobooksRow.qml"
    }
    QmEmptyState {
        objectName: "musicLibraryEmpty"
        anchors { left: parent.left; right: parent.right; top: emptySeries.bottom; bottom: parent.bottom }
        visible: shelfList.count === 0
        icon: "\uf001"
        title: "Your library is empty"
        message: "Make a track and it will show up here."
    }
}

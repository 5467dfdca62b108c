pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The Music page's home: its shelves in one scrolling column, or the empty library.
Item {
    id: home
    required property DesktopMusicPage music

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
        delegate: MusicShelf {
            width: shelfList.width
            music: home.music
        }
    }
    QmEmptyState {
        objectName: "musicLibraryEmpty"
        anchors.fill: parent
        visible: shelfList.count === 0
        icon: "\uf001"
        title: "Your library is empty"
        message: "Make a track and it will show up here."
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The library's home: the sections the screen computed, top to bottom, asking for
// the next page of tracks once the person has scrolled past four fifths.
ListView {
    id: home
    objectName: "musicLibraryHome"
    required property MusicLibraryScreen screen
    clip: true
    topMargin: 8
    bottomMargin: 110
    boundsBehavior: Flickable.DragAndOvershootBounds
    model: home.screen.sections
    onContentYChanged: {
        const extent = contentHeight - height
        if (extent > 0 && (contentY + topMargin) / extent > 0.8)
            home.screen.loadMore()
    }
    delegate: MusicLibHomeSection {
        required property var modelData
        required property int index
        width: home.width
        screen: home.screen
        section: modelData
        sectionIndex: index
    }
}

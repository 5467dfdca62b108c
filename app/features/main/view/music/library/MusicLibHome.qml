pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The library's home: the sections the screen computed, top to bottom, asking for
// the next page of tracks once the person has scrolled past four fifths, refreshed
// by a pull. The sections are keyed by kind, so a change of the library redraws them
// in place and leaves the home where the person scrolled it.
ListView {
    id: home
    objectName: "musicLibraryHome"
    required property MusicLibraryScreen screen
    clip: true
    topMargin: 8
    bottomMargin: 110
    boundsBehavior: Flickable.DragAndOvershootBounds
    model: ActivityRows { values: home.screen.sections }
    onContentYChanged: {
        const extent = contentHeight - height
        if (extent > 0 && (contentY + topMargin) / extent > 0.8)
            home.screen.loadMore()
    }
    delegate: MusicLibHomeSection {
        required property var entry
        required property int index
        width: home.width
        screen: home.screen
        section: entry
        sectionIndex: index
        seriesRow: series
    }

    // Pulled down, the library refreshes; the indicator turns until it is done.
    PointHandler {
        readonly property real sceneY: point.scenePosition.y
        onActiveChanged: homeRefresh.follow(active, point.scenePosition.y)
        onSceneYChanged: if (active) homeRefresh.follow(true, sceneY)
    }
    PullRefreshIndicator {
        id: homeRefresh
        objectName: "musicHomeRefresh"
        parent: home
        list: home
        busy: home.screen.refreshing
        disc: QmDt.panelBg
        rim: QmDt.border
        accent: QmDt.accent
        onRefresh: home.screen.refresh()
    }

    // The audio series, made once for as long as the home lives; the "series" section
    // shows it between the shelves.
    Item {
        visible: false
        SeriesRow {
            id: series
            objectName: "music-series-row"
            width: home.width
            store: "music"
            heading: "Audiobooks & podcasts"
            ink: QmDt.textPrimary
            posterWidth: 140
            headingTop: 8
            headingBottom: 10
            sideSpacing: 24
            listSpacing: 18
            onFailure: (title, text) => QmToast.showBottomSnackbar(text, title, Qt.rgba(0.84, 0.27, 0.27, 0.9), 3000)
            onOpenFeed: Navigator.push("ReelsFeedScreen", { usePlaylist: true, initialIndex: 0 }, true)
        }
    }
}

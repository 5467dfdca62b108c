import QtQuick
import Quillmere

// One section of the home, drawn by the file its kind names.
Item {
    id: holder
    property MusicLibraryScreen screen
    property var section: ({})
    property int sectionIndex: -1
    implicitHeight: loader.implicitHeight
    height: implicitHeight

    readonly property var files: ({
        hero: "MusicLibHero.qml",
        generating: "MusicLibGenerating.qml",
        pickUp: "MusicLibShelf.qml",
        speedDial: "MusicLibShelf.qml",
        trending: "MusicLibShelf.qml",
        madeFor: "MusicLibShelf.qml",
        recent: "MusicLibRecent.qml",
        series: "MusicLibSeries.qml",
        empty: "MusicLibEmpty.qml",
        loadingMore: "MusicLibLoadingMore.qml"
    })
    // The home's one series row, which outlives the sections that show it.
    property Item seriesRow: null
    function load() {
        const props = { screen: holder.screen, section: holder.section, sectionIndex: holder.sectionIndex }
        if (holder.section.kind === "series")
            props.row = holder.seriesRow
        loader.setSource(holder.files[holder.section.kind] || "", props)
    }
    property bool ready: false
    Component.onCompleted: { ready = true; load() }
    onSectionChanged: if (ready) load()
    Loader { id: loader; width: holder.width }
}

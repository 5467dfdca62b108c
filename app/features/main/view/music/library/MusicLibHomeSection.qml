import QtQuick
import Quillmere

// One section of the home, drawn by the file its kind names. The drawing is made once
// for the section and given the section's new values and place as they change, so a
// change of the library redraws the section where it is.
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
    readonly property string kind: holder.section && holder.section.kind ? holder.section.kind : ""
    // The home's one series row, which outlives the sections that show it.
    property Item seriesRow: null
    function load() {
        const props = { screen: holder.screen, section: holder.section, sectionIndex: holder.sectionIndex }
        if (holder.kind === "series")
            props.row = holder.seriesRow
        loader.setSource(holder.files[holder.kind] || "", props)
    }
    property bool ready: false
    Component.onCompleted: { ready = true; load() }
    onKindChanged: if (ready) load()
    Loader { id: loader; width: holder.width }
    Binding {
        target: loader.item
        property: "section"
        value: holder.section
        when: loader.item !== null
    }
    Binding {
        target: loader.item
        property: "sectionIndex"
        value: holder.sectionIndex
        when: loader.item !== null
    }
}

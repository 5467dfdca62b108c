pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The current track's lyrics in the context rail (and on the full player's lyrics
// stage): a ring while they load, a note when there are none, else the synchronized
// lyrics view, which marks the line being sung and leaves the scrolling to the person.
Item {
    id: root
    // The ground the panel sits on at its top and bottom edges: the lyrics fade into it.
    property color topFadeColor: QmDt.railBg
    property color bottomFadeColor: QmDt.railBg
    NowPlayingLyrics { id: lyrics; view: view.lyrics }

    BusyIndicator {
        objectName: "lyricsLoading"
        anchors.centerIn: parent
        width: 26
        height: 26
        running: lyrics.loading
        visible: lyrics.loading
    }
    NowPlayingEmptyPanel {
        objectName: "lyricsEmpty"
        anchors.centerIn: parent
        width: root.width
        visible: !lyrics.loading && !lyrics.hasLyrics
        icon: "\uf130"
        title: "No lyrics"
        message: "This track has no synced or embedded lyrics."
    }
    SynchronizedLyricsView {
        id: view
        objectName: "lyricsView"
        anchors.fill: parent
        visible: !lyrics.loading && lyrics.hasLyrics
        topFadeColor: root.topFadeColor
        bottomFadeColor: root.bottomFadeColor
    }
}

import QtQuick
import Quillmere

// The Music home's "Audiobooks & podcasts": the series of the music store, posters
// 140 high (music posters are square); no room when there are none.
SeriesRow {
    objectName: "musicAudiobooks"
    store: "music"
    heading: "Audiobooks & podcasts"
    ink: QmDt.textPrimary
    posterWidth: 140
    headingTop: 8
    headingBottom: 10
    sideSpacing: 32
    onFailure: (title, text) => QmToast.showBottomSnackbar(text, title, Qt.rgba(0.84, 0.27, 0.27, 0.9), 3000)
    onOpenFeed: Navigator.push("ReelsFeedScreen", { usePlaylist: true, initialIndex: 0 }, true)
}

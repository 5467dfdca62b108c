import QtQuick
import Quillmere

// The app-wide player alone, in the place of the screen that shows it. Each build
// expands the player (also when the theme's colours or brightness change), so the
// library, shown again, places its player over its whole frame.
Item {
    id: player
    objectName: "fullScreenMusicPlayer"
    readonly property alias expanded: place.expanded

    MusicPlayerPlace { id: place }
    Component.onCompleted: place.expand()
    Connections {
        target: AppTheme
        function onThemeChanged() { place.expand() }
        function onColorThemeChanged() { place.expand() }
    }

    GlobalMusicPlayerOverlay {
        objectName: "fullScreenMusicPlayerOverlay"
        anchors.fill: parent
    }
    MusicPlayerHandOver { place: place }
}

import QtQuick
import Quillmere

// The now-playing strip at the bottom of the dock window, while a track is current and
// its audio is active.
Rectangle {
    id: root
    readonly property var np: NowPlayingController
    readonly property bool shown: np.hasTrack && np.hasActiveAudio
    visible: shown
    implicitHeight: shown ? 52 : 0
    height: implicitHeight
    color: QmDt.railBg

    Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: QmDt.border }
    Row {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        TrackArtwork {
            anchors.verticalCenter: parent.verticalCenter
            size: 34
            radius: 6
            source: root.np.artworkSource
        }
        Item { width: 8; height: 1 }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 34 - 8 - 24 * 3 - 26
            Text {
                objectName: "dockTitle"
                width: parent.width
                text: root.np.title
                elide: Text.ElideRight
                font.family: QmDt.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: QmDt.textPrimary
            }
            Text {
                width: parent.width
                text: root.np.artistLine
                elide: Text.ElideRight
                font.family: QmDt.fontFamily
                font.pixelSize: 11
                color: QmDt.textTertiary
            }
        }
        NowPlayingIconButton {
            objectName: "dockPrevious"; icon: "\uf048"; size: 24; iconSize: 14; tooltip: "Previous"
            anchors.verticalCenter: parent.verticalCenter
            onTapped: root.np.run("playPrevious")
        }
        NowPlayingIconButton {
            objectName: "dockPlay"; size: 26; iconSize: 15
            anchors.verticalCenter: parent.verticalCenter
            icon: root.np.isPlaying ? "\uf04c" : "\uf04b"
            tooltip: root.np.isPlaying ? "Pause" : "Play"
            onTapped: root.np.run("togglePlayPause")
        }
        NowPlayingIconButton {
            objectName: "dockNext"; icon: "\uf051"; size: 24; iconSize: 14; tooltip: "Next"
            anchors.verticalCenter: parent.verticalCenter
            onTapped: root.np.run("playNext")
        }
        NowPlayingIconButton {
            objectName: "dockStop"; icon: "\uf00d"; size: 24; iconSize: 13; tooltip: "Stop"; danger: true
            anchors.verticalCenter: parent.verticalCenter
            onTapped: root.np.run("closeDockedPlayer")
        }
    }
}

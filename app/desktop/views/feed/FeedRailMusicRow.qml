import QtQuick
import Quillmere

// A trending track in the rail: artwork, title and its second line, and a play
// button that follows the app-wide player.
QmHoverable {
    id: row
    property var track: ({})
    property int trackIndex: -1
    // This track is the player's and it plays: the button pauses it.
    readonly property bool playingThis: NowPlayingController.isPlaying && (row.track.musicUrl || "").length > 0
                                        && NowPlayingController.trackUrl === row.track.musicUrl
    property FeedRailController rails: null
    radius: 8
    height: 52
    // A click anywhere but the button plays this track in the trending list.
    onTapped: if (row.rails) row.rails.playTrack(row.trackIndex)
    Rectangle {
        id: art
        x: 4; anchors.verticalCenter: parent.verticalCenter
        width: 40; height: 40; radius: 6
        color: QmDt.elevatedBg
        clip: true
        Image {
            id: artwork
            anchors.fill: parent
            source: row.track.artworkUrl || ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        QmFaIcon { anchors.centerIn: parent; text: "\uf001"; size: 14; visible: !artwork.visible }
    }
    Column {
        anchors { left: art.right; leftMargin: 10; right: play.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
        QmDtText { width: parent.width; text: row.rails.trackTitle(row.track); font.weight: Font.DemiBold; elide: Text.ElideRight }
        QmDtText { width: parent.width; textStyle: "caption"; text: row.rails.trackSubtitle(row.track); elide: Text.ElideRight }
    }
    QmIconButton {
        id: play
        objectName: "feedRailPlay"
        anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
        size: 28
        iconSize: 18
        icon: row.playingThis ? "\uf04c" : "\uf04b"
        tooltip: row.playingThis ? "Pause" : "Play"
        onTapped: {
            if (row.playingThis)
                NowPlayingController.run("togglePlayPause")
            else if (row.rails)
                row.rails.playTrack(row.trackIndex)
        }
    }
}

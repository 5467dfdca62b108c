import QtQuick
import Quillmere

// A trending track in the rail: artwork, title and its second line, and a play
// button that follows the app-wide player.
QmHoverable {
    id: row
    property var track: ({})
    property int trackIndex: -1
    // This track is the player's current one (by its music id): the button pauses it
    // while it plays and resumes it while paused.
    readonly property bool currentThis: (row.track.musicId || "").length > 0
                                        && NowPlayingController.trackMusicId === row.track.musicId
    readonly property bool playingThis: currentThis && NowPlayingController.isPlaying
    property FeedRailController rails: null
    radius: 8
    height: 52
    accessibleName: row.rails ? "Play " + row.rails.trackTitle(row.track) : ""
    accessibleDescription: row.rails ? row.rails.trackSubtitle(row.track) : ""
    // A click anywhere but the button plays this track in the trending list.
    onTapped: if (row.rails) row.rails.playTrack(row.trackIndex)
    Rectangle {
        id: art
        x: 4; anchors.verticalCenter: parent.verticalCenter
        width: 40; height: 40; radius: 6
        color: QmDt.elevatedBg
        // The picture through the same rounded corners (a clip would leave them square).
        QmRoundImage {
            id: artwork
            objectName: "feedRailArtwork"
            anchors.fill: parent
            radius: 6
            sourceWidth: 80
            source: row.track.artworkUrl || ""
            visible: status === Image.Ready
        }
        QmFaIcon { objectName: "feedRailArtworkNote"; anchors.centerIn: parent; text: "\uf001"; size: 14; visible: !artwork.visible }
    }
    Column {
        anchors { left: art.right; leftMargin: 10; right: parent.right; rightMargin: 4 + play.width + 6; verticalCenter: parent.verticalCenter }
        QmDtText { width: parent.width; text: row.rails.trackTitle(row.track); font.weight: Font.DemiBold; elide: Text.ElideRight }
        QmDtText { width: parent.width; textStyle: "caption"; text: row.rails.trackSubtitle(row.track); elide: Text.ElideRight }
    }
    // Above the row's own pointer area (the row's content lies under it), so that a
    // press here is the button's and not the row's.
    QmIconButton {
        id: play
        objectName: "feedRailPlay"
        parent: row
        z: 2
        anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
        size: 28
        iconSize: 18
        icon: row.playingThis ? "\uf04c" : "\uf04b"
        tooltip: row.playingThis ? "Pause" : "Play"
        onTapped: {
            if (row.currentThis)
                NowPlayingController.run("togglePlayPause")
            else if (row.rails)
                row.rails.playTrack(row.trackIndex)
        }
    }
}

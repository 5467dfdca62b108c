import QtQuick
import Quillmere

// A track on a shelf of the Music home: its 168-unit artwork, the title and, when it
// has one, the artist. Pointing at the tile shows the play badge over the artwork;
// only the artwork takes the click. Tab reaches the artwork (named by the title), with
// its ring and the badge shown; Enter or Space plays it, and the shelf scrolls to it.
Item {
    id: tile
    required property var track
    required property int index
    property real size: 168
    signal tapped()

    width: size
    height: size + 8 + titleText.implicitHeight + (artistText.visible ? artistText.implicitHeight + 2 : 0)

    HoverHandler { id: hover }

    // The stored artwork, else the picture inside the audio file (looked up in the
    // caches first, fetched once otherwise).
    MusicArtworkState {
        id: artState
        objectName: "musicTileArtState"
        edge: tile.size
        artworkUrl: tile.track.artwork
        fileUrl: tile.track.fileUrl || ""
    }
    TrackArtwork {
        id: art
        objectName: "musicTileArtwork"
        size: tile.size
        radius: 8
        source: tile.track.artwork.length > 0 ? tile.track.artwork : artState.source
    }
    QmTapArea {
        id: artTap
        objectName: "musicTileArt"
        anchors.fill: art
        name: tile.track.title
        ringColor: QmDt.accent
        description: tile.track.artist.length > 0 ? "Play, by " + tile.track.artist : "Play"
        onTapped: tile.tapped()
        onActiveFocusChanged: if (activeFocus && tile.ListView.view) tile.ListView.view.positionViewAtIndex(tile.index, ListView.Contain)
    }
    Item {
        objectName: "musicTileBadge"
        visible: hover.hovered || artTap.activeFocus
        width: 38
        height: 38
        anchors { right: art.right; bottom: art.bottom; margins: 8 }
        SoftShadow {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.28)
            offsetY: 3
            blur: 10
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: QmDt.accent
        }
        QmFaIcon {
            objectName: "musicTileBadgeIcon"
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 1
            text: "\uf04b"
            size: 22
            color: QmDt.light ? "#FFFFFF" : "#FF111418"
        }
    }
    QmDtText {
        id: titleText
        objectName: "musicTileTitle"
        anchors { left: parent.left; right: parent.right; top: art.bottom; topMargin: 8 }
        font.weight: 600
        text: tile.track.title
    }
    QmDtText {
        id: artistText
        objectName: "musicTileArtist"
        anchors { left: parent.left; right: parent.right; top: titleText.bottom }
        textStyle: "caption"
        visible: tile.track.artist.length > 0
        text: tile.track.artist
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One shelf of the Music home: title and subtitle, "Play all", and a row of track
// cards; a click on a card plays it within the shelf.
Item {
    id: shelf
    required property DesktopMusicPage music
    required property var modelData
    required property int index
    objectName: "musicShelf_" + index
    height: 300

    QmDtText {
        id: shelfTitle
        anchors { left: parent.left; leftMargin: 32; top: parent.top; right: playAll.left; rightMargin: 12 }
        textStyle: "title"
        text: shelf.modelData.title
    }
    QmDtText {
        anchors { left: shelfTitle.left; top: shelfTitle.bottom; topMargin: 2 }
        textStyle: "caption"
        color: QmDt.textSecondary
        text: shelf.modelData.subtitle
    }
    QmGhostButton {
        id: playAll
        objectName: "musicShelfPlayAll_" + shelf.index
        anchors { right: parent.right; rightMargin: 32; top: parent.top }
        icon: "\uf04b"
        label: "Play all"
        onTapped: shelf.music.playShelf(shelf.index)
    }
    ListView {
        id: cards
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 52 }
        height: 220
        leftMargin: 32
        rightMargin: 32
        orientation: ListView.Horizontal
        spacing: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: shelf.modelData.tracks
        delegate: Item {
            id: card
            required property var modelData
            required property int index
            objectName: "musicCard_" + shelf.index + "_" + index
            width: 168
            height: 220
            MouseArea {
                id: cardArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: shelf.music.playShelfTrack(shelf.index, card.index)
            }
            TrackArtwork {
                id: art
                size: 168
                radius: 8
                source: card.modelData.artwork
            }
            Rectangle {
                visible: cardArea.containsMouse
                width: 38
                height: 38
                radius: 19
                color: QmDt.accent
                anchors { right: art.right; bottom: art.bottom; margins: 8 }
                QmFaIcon { anchors.centerIn: parent; text: "\uf04b"; size: 13; color: QmDt.onAccent }
            }
            QmDtText {
                id: cardTitle
                anchors { left: parent.left; right: parent.right; top: art.bottom; topMargin: 8 }
                textStyle: "bodyStrong"
                text: card.modelData.title
            }
            QmDtText {
                anchors { left: parent.left; right: parent.right; top: cardTitle.bottom; topMargin: 2 }
                textStyle: "caption"
                color: QmDt.textSecondary
                visible: card.modelData.artist.length > 0
                text: card.modelData.artist
            }
        }
    }
    QmDivider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 32; rightMargin: 32 } }
}

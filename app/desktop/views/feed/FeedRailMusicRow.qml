import QtQuick
import Quillmere

// A trending track in the rail: artwork, title and its second line.
QmHoverable {
    id: row
    property var track: ({})
    property FeedRailController rails: null
    radius: 8
    height: 52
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
        anchors { left: art.right; leftMargin: 10; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        QmDtText { width: parent.width; text: row.rails.trackTitle(row.track); font.weight: Font.DemiBold; elide: Text.ElideRight }
        QmDtText { width: parent.width; textStyle: "caption"; text: row.rails.trackSubtitle(row.track); elide: Text.ElideRight }
    }
}

import QtQuick
import Quillmere

// One track on a shelf: the artwork (with its rank on ranked shelves), the title in
// the accent while it is the player's track, the context line and a play mark.
Rectangle {
    id: tile
    property var tile: ({})
    property bool ranked: false
    property bool compact: false
    signal tapped()
    readonly property bool current: tile.current === true
    height: compact ? 74 : 76
    radius: 14
    color: current ? Qt.tint(QmDt.panelBg, Qt.alpha(QmDt.accent, 0.12)) : (QmDt.light ? QmDt.panelBg : "#1e1e22")
    border.width: 1
    border.color: current ? Qt.alpha(QmDt.accent, 0.45) : QmDt.border

    MusicArtwork {
        id: art
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        height: 56
        edge: 56
        artworkUrl: tile.tile.artworkUrl || ""
        fileUrl: tile.tile.url || ""
        Rectangle {
            visible: tile.ranked
            x: 2
            y: 2
            width: 18
            height: 18
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.72)
            Text {
                anchors.centerIn: parent
                text: tile.tile.rank || ""
                color: "white"
                font.pixelSize: 10
                font.weight: Font.ExtraBold
                font.family: QmDt.fontFamily
            }
        }
    }
    Column {
        anchors.left: art.right
        anchors.leftMargin: 10
        anchors.right: mark.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        QmDtText {
            objectName: "tileTitle"
            width: parent.width
            text: tile.tile.title || ""
            font.weight: Font.Bold
            color: tile.current ? QmDt.accent : QmDt.textPrimary
        }
        QmDtText {
            objectName: "tileLine"
            width: parent.width
            text: tile.tile.line || ""
            font.pixelSize: 12
            color: QmDt.textSecondary
        }
    }
    QmFaIcon {
        id: mark
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: tile.tile.playing ? "\uf28b" : "\uf144"
        size: 20
        color: tile.current ? QmDt.accent : QmDt.textSecondary
    }
    TapHandler { onTapped: tile.tapped() }
}

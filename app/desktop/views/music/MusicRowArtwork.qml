import QtQuick
import Quillmere

// A track table row's 32-pixel cover: the note placeholder on its own, and the masked,
// fading picture only for a track that has one (the mask is the costly part, and most
// rows of a long library have no picture).
Item {
    id: artwork
    property string source: ""
    width: 32
    height: 32

    Rectangle {
        anchors.fill: parent
        visible: artwork.source.length === 0
        radius: 4
        color: QmDt.panelBg
        border.width: 1
        border.color: QmDt.border
        Text {
            anchors.centerIn: parent
            text: "\uf001"
            font.family: QmDt.iconFamily
            font.weight: Font.Black
            font.pixelSize: Math.round(artwork.width * 0.42)
            color: QmDt.textTertiary
        }
    }
    Loader {
        anchors.fill: parent
        active: artwork.source.length > 0
        source: "../../player/TrackArtwork.qml"
        onLoaded: { item.size = 32; item.radius = 4; item.source = Qt.binding(() => artwork.source) }
    }
}

import QtQuick
import Quillmere

// A track's square artwork: the resolved picture filling the square, else a music
// note at 60 % of the edge, dimmed while the picture is looked for.
Rectangle {
    id: art
    objectName: "musicArtwork"
    property alias artworkUrl: artState.artworkUrl
    property alias fileUrl: artState.fileUrl
    // The picture bytes the track itself carries, taken before any address.
    property alias embeddedArt: artState.embeddedArt
    property real edge: 56
    property int fillMode: Image.PreserveAspectCrop
    readonly property alias resolver: artState

    width: edge
    height: edge
    radius: 8
    clip: true
    border.width: 1
    border.color: QmDt.light ? QmDt.border : QmDt.panelBg
    color: picture.status === Image.Ready ? "transparent"
           : Qt.tint(QmDt.panelBg, QmDt.light ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.06))
    Behavior on color { ColorAnimation { duration: 250 } }

    MusicArtworkState { id: artState; edge: art.edge }

    Image {
        id: picture
        objectName: "musicArtworkPicture"
        anchors.fill: parent
        anchors.margins: 1
        source: artState.source
        fillMode: art.fillMode
        asynchronous: true
        sourceSize.width: artState.decodeEdge
        sourceSize.height: artState.decodeEdge
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }
    QmFaIcon {
        objectName: "musicArtworkNote"
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        text: "\uf001"
        size: art.edge * 0.6
        color: QmDt.textSecondary
        opacity: artState.loading ? 0.45 : 1.0
    }
}

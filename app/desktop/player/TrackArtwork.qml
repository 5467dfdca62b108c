import QtQuick
import Quillmere

// A track's cover: its artwork address (or the picture from its own tag), clipped to
// the corner radius, fading in; while it loads, when it fails and without a picture,
// a placeholder with a music note.
Item {
    id: root
    property string source: ""
    property real size: 44
    property real radius: 6
    // The side the picture is decoded at (twice the drawn side unless a view asks).
    property real decodeSize: size * 2

    width: size
    height: size

    Rectangle {
        id: placeholder
        objectName: "trackArtworkPlaceholder"
        anchors.fill: parent
        radius: root.radius
        color: QmDt.panelBg
        border.width: 1
        border.color: QmDt.border
        visible: picture.status !== Image.Ready
        Text {
            anchors.centerIn: parent
            text: "\uf001"
            font.family: QmDt.iconFamily
            font.weight: Font.Black
            font.pixelSize: Math.round(root.size * 0.42)
            color: QmDt.textTertiary
        }
    }
    // The cover cut to its rounded shape by a painted path, which every scene graph
    // draws (a mask effect draws nothing on the software one), fading in once loaded.
    QmRoundImage {
        id: picture
        objectName: "trackArtworkPicture"
        anchors.fill: parent
        source: root.source
        radius: root.radius
        sourceWidth: root.decodeSize
        sourceHeight: root.decodeSize
        fadeMs: 110
    }
}

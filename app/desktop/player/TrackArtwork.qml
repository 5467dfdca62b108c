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
    Image {
        id: picture
        objectName: "trackArtworkPicture"
        anchors.fill: parent
        source: root.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        sourceSize.width: root.decodeSize
        sourceSize.height: root.decodeSize
        visible: false
    }
    Rectangle { id: shape; anchors.fill: parent; radius: root.radius; visible: false }
    // The cover through its rounded shape, made only for a track with an address: the
    // bar and rows of a player with nothing to show make no mask.
    Loader {
        objectName: "trackArtworkMask"
        anchors.fill: parent
        active: root.source !== ""
        source: Qt.resolvedUrl("../../widgets/controls/QmPictureMask.qml")
        onLoaded: {
            item.source = picture
            item.maskSource = shape
        }
        opacity: picture.status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 110 } }
    }
}

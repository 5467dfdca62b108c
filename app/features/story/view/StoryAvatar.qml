import QtQuick
import Quillmere

// The portrait of a character (a circle) or a scene (a rounded square, 24% corners):
// the accent at 25% under the picture; while the picture loads or when it fails, the
// tinted shape alone.
Item {
    id: avatar
    property string picture: ""
    property real size: 30
    property bool scene: false

    width: size
    height: size

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: avatar.scene ? avatar.size * 0.24 : avatar.size / 2
        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.25)
    }
    // Cut by a painted path, which every scene graph draws (a mask effect draws nothing
    // on the software one), at full strength over the tinted shape.
    QmRoundImage {
        id: image
        objectName: "storyAvatarImage"
        anchors.fill: parent
        source: avatar.picture
        radius: avatar.scene ? shape.radius : -1
        sourceWidth: Math.round(avatar.size * 3)
    }
}

import QtQuick
import Qt5Compat.GraphicalEffects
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
    Image {
        id: image
        objectName: "storyAvatarImage"
        anchors.fill: parent
        visible: false
        source: avatar.picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        sourceSize.width: Math.round(avatar.size * 3)
    }
    // The mask is the shape at full strength: the tinted circle's 25% would show the
    // picture at a quarter.
    Rectangle {
        id: maskShape
        anchors.fill: parent
        radius: shape.radius
        visible: false
        color: "black"
    }
    OpacityMask {
        objectName: "storyAvatarMask"
        anchors.fill: parent
        visible: image.status === Image.Ready
        source: image
        maskSource: maskShape
    }
}

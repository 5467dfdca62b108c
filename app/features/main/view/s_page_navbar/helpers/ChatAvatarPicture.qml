import QtQuick
import Quillmere

// A round avatar picture with a thin ring; a person icon while it loads, when it
// fails or when there is no address.
Rectangle {
    id: picture
    property real size: 64
    property string source: ""
    property color ring: AppTheme.accentColor
    width: size
    height: size
    radius: size / 2
    color: AppTheme.cardColor
    border.width: 2
    border.color: ring
    QmRoundImage {
        id: image
        objectName: "chatAvatarPictureImage"
        anchors.fill: parent
        anchors.margins: 2
        source: picture.source
    }
    QmIcon {
        anchors.centerIn: parent
        visible: image.status !== Image.Ready
        size: picture.size * 0.45
        color: AppTheme.textSecondary
        markup: ChatIcons.person
    }
}

import QtQuick
import Quillmere

// The avatar's small round picture at the start of the feed's composer bar: the
// picture cropped to the circle, the card colour while it loads, and a person icon
// when there is no address (or only blanks) or the picture cannot be had.
Item {
    id: root
    property string imageUrl: ""
    property real size: 40
    readonly property string address: imageUrl ? String(imageUrl).trim() : ""
    readonly property bool showsPicture: address.length > 0 && picture.status === Image.Ready

    width: QmScale.w(size)
    height: width

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: AppTheme.cardColor
    }
    // Cut round by a painted path, which every scene graph draws (a mask effect draws
    // nothing on the software one).
    QmRoundImage {
        id: picture
        objectName: "composerAvatarPicture"
        anchors.fill: parent
        source: root.address
        sourceWidth: width * 2
        visible: root.showsPicture
    }
    QmFaIcon {
        objectName: "composerAvatarIcon"
        anchors.centerIn: parent
        visible: root.address.length === 0 || picture.status === Image.Error
        text: "\uf007"
        size: root.width * 0.55
        color: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    }
}

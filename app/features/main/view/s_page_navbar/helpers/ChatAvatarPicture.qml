import QtQuick
import QtQuick.Controls
import Quillmere

// A round avatar picture with a thin ring; a person icon while it loads, when it
// fails or when there is no address.
Rectangle {
    id: picture
    property real size: 64
    property string source: ""
    property color ring: AppTheme.accentColor
    // The person icon's colour (shown on the ground colour, `color`).
    property color iconColor: AppTheme.textSecondary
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
    // Optional: a thin spinner in the ring's colour while the picture loads.
    property bool spinnerWhileLoading: false
    BusyIndicator {
        objectName: "chatAvatarPictureSpinner"
        anchors.centerIn: parent
        width: Math.min(28, picture.size * 0.3)
        height: width
        visible: picture.spinnerWhileLoading && image.status === Image.Loading
        running: visible
        palette.dark: AppTheme.accentColor
        palette.text: AppTheme.accentColor
    }
    QmIcon {
        anchors.centerIn: parent
        visible: image.status !== Image.Ready && !(picture.spinnerWhileLoading && image.status === Image.Loading)
        size: picture.size * 0.45
        color: picture.iconColor
        markup: ChatIcons.person
    }
}

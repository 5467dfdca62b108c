import QtQuick
import Quillmere

// A commenter's round picture: a person icon on the card colour when there is no
// picture or it failed to load, a small spinner while it loads.
Item {
    id: face
    property string source: ""
    // Replies draw a smaller circle with a thinner ring.
    property bool small: false
    readonly property bool fallback: source.length === 0 || picture.status === Image.Error
    readonly property bool loading: !fallback && picture.status !== Image.Ready
    implicitWidth: small ? 28 : 36
    implicitHeight: implicitWidth

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: AppTheme.cardColor
        border.width: face.small ? 1 : 1.5
        border.color: AppTheme.dividerColor
    }
    QmRoundImage {
        id: picture
        objectName: "feedCommentAvatarPicture"
        anchors.fill: parent
        anchors.margins: face.small ? 1 : 1.5
        visible: !face.fallback
        source: face.source
        sourceWidth: 96
    }
    QmFaIcon {
        objectName: "feedCommentAvatarFallback"
        anchors.centerIn: parent
        visible: face.fallback
        text: "\uf007"
        size: face.small ? 12 : 15
        color: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    }
    QmSpinner {
        objectName: "feedCommentAvatarLoading"
        anchors.centerIn: parent
        visible: face.loading
        running: visible
        width: parent.width * 0.45; height: width
        strokeWidth: 2
        color: AppTheme.textSecondary
    }
}

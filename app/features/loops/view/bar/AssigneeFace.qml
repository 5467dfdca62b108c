import QtQuick
import Quillmere

// Who a card is for, as a round face `size` across: the assignee's picture, cropped to
// cover and clipped to a circle, else (no picture, or while it loads or when it fails)
// an accent disc holding the glyph of the assignee's kind.
Item {
    id: face
    objectName: "assignee_face"

    // A face map: {"id", "name", "imageUrl", "kind", "icon", "iconMarkup"}.
    property var assignee: ({})
    property real size: 24
    readonly property string imageUrl: face.assignee && face.assignee.imageUrl ? face.assignee.imageUrl : ""
    readonly property bool showsPicture: imageUrl !== "" && picture.status === Image.Ready

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "assignee_face_glyph"
        anchors.fill: parent
        visible: !face.showsPicture
        radius: width / 2
        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.18)
        QmIcon {
            objectName: "assignee_face_icon"
            anchors.centerIn: parent
            size: face.size * 0.62
            color: AppTheme.accentColor
            markup: face.assignee && face.assignee.iconMarkup ? face.assignee.iconMarkup : ""
        }
    }

    // Cut round by a painted path, which every scene graph draws (a mask effect draws
    // nothing on the software one).
    QmRoundImage {
        id: picture
        objectName: "assignee_face_picture"
        anchors.fill: parent
        source: face.imageUrl
        sourceWidth: Math.round(Screen.devicePixelRatio * face.size)
        sourceHeight: Math.round(Screen.devicePixelRatio * face.size)
        visible: face.showsPicture
    }
}

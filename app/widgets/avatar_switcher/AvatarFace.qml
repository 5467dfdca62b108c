import QtQuick
import Quillmere

// A round face for an avatar: the name's first letter on the card colour, with the
// avatar's picture over it once it has loaded. Highlighted faces get an accent ring.
Item {
    id: face
    property real size: 32
    property string name: ""
    property string imageUrl: ""
    property bool highlighted: false

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        id: disc
        objectName: "avatarFaceDisc"
        anchors.fill: parent
        radius: width / 2
        color: AppTheme.cardColor
        border.width: face.highlighted ? 1.5 : 1
        border.color: face.highlighted ? AppTheme.accentColor : AppTheme.dividerColor
    }
    Text {
        objectName: "avatarFaceLetter"
        anchors.centerIn: parent
        text: DisplayText.initialOf(face.name)
        font.family: AppTheme.fontFamily
        // 0.42 of the face, in points at 96 dpi, since pixel sizes are whole.
        font.pointSize: Math.max(1, face.size * 0.42) * 72 / 96
        font.weight: Font.ExtraBold
        color: AppTheme.textSecondary
    }
    // Cut round by a painted path, which every scene graph draws (a mask effect draws
    // nothing on the software one).
    QmRoundImage {
        id: picture
        objectName: "avatarFacePicture"
        anchors.fill: parent
        source: face.imageUrl
        visible: face.imageUrl !== ""
    }
}

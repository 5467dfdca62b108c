import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quillmere

// A card's face, 38 x 38: an agent's glyph on an accent wash, an initial on a neutral
// circle, or a picture cut to a circle (the person's photo or an avatar's), with the
// person glyph or the initial in its place while it loads or when it fails. Avatar,
// letter and "Me" faces may carry an agent badge on the lower right corner, in a
// circle of the ring colour so that it seems cut out of the face. The face's name is
// its tooltip. Give it a card, or an avatar and the agent that made something.
Item {
    id: face
    objectName: "activityFace"

    // The card, as ActivityFaceModel::cardMap gives it (stored fields and "id").
    property alias card: spec.card
    // Without a card: the avatar, its name and the agent that made the thing.
    property alias avatarId: spec.avatarId
    property alias avatarName: spec.avatarName
    property alias sourceAgent: spec.sourceAgent
    // The colour of the surface under the face (fills the badge's circle).
    property color ringColor: AppTheme.cardColor
    readonly property real size: 38
    readonly property ActivityFaceModel model: spec

    readonly property bool pictured: (spec.faceCase === "me" || spec.faceCase === "avatar") && spec.image !== ""
    readonly property ActivityFacePicture pictureItem: picture.item as ActivityFacePicture
    readonly property bool pictureShown: pictured && pictureItem !== null && pictureItem.ready
    readonly property color neutral: AppTheme.isLightMode ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.07)
                                                          : Qt.rgba(1, 1, 1, 0.08)
    // The initial shows for letter faces and for an avatar whose picture is not shown.
    readonly property bool showsLetter: spec.faceCase === "letter" || (spec.faceCase === "avatar" && !pictureShown)

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    ToolTip.visible: hover.hovered && spec.name !== ""
    ToolTip.delay: 500
    ToolTip.text: spec.name

    HoverHandler { id: hover }

    ActivityFaceModel { id: spec }

    Rectangle {
        objectName: "activityFaceCircle"
        anchors.fill: parent
        radius: width / 2
        color: spec.faceCase === "kind"
               ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.16)
               : face.neutral
    }

    Text {
        objectName: "activityFaceGlyph"
        anchors.centerIn: parent
        visible: !face.showsLetter && !face.pictureShown
        text: spec.icon
        textFormat: Text.PlainText
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: 19
        color: spec.faceCase === "kind" ? AppTheme.accentInk : AppTheme.textSecondary
        Accessible.ignored: true
    }

    Text {
        objectName: "activityFaceLetter"
        anchors.centerIn: parent
        visible: face.showsLetter
        text: spec.letter
        textFormat: Text.PlainText
        font.family: AppTheme.fontFamily
        font.weight: Font.Bold
        // 0.42 of the face (15.96 px at 38): in points at 96 dpi, since pixel sizes are whole.
        font.pointSize: face.size * 0.42 * 72 / 96
        color: AppTheme.textSecondary
    }

    // The picture, cut to a circle; made only for a face that has one.
    Loader {
        id: picture
        anchors.fill: parent
        active: face.pictured
        source: "ActivityFacePicture.qml"
    }
    Binding { target: face.pictureItem; when: face.pictureItem !== null; property: "image"; value: spec.image }
    Binding { target: face.pictureItem; when: face.pictureItem !== null; property: "side"; value: face.size }

    Rectangle {
        objectName: "activityFaceBadge"
        visible: spec.badge !== "" && spec.faceCase !== "kind"
        width: 18
        height: 18
        radius: 9
        x: face.width + 3 - width
        y: face.height + 3 - height
        color: face.ringColor
        Text {
            anchors.centerIn: parent
            text: spec.badge
            textFormat: Text.PlainText
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 11
            color: AppTheme.accentInk
            Accessible.ignored: true
        }
    }
}

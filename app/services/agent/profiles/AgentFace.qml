import QtQuick
import Quillmere

// The active agent's face: its profile picture when it has one, else the built-in
// assistant face (also while the picture loads and when it fails). `clipCircle`
// rounds the picture. With `followsActive` false it shows `pictureUrl` instead (the
// face of a given agent).
Item {
    id: face
    property real size: 58
    property bool clipCircle: false
    property bool followsActive: true
    property string pictureUrl: ""
    readonly property string imageUrl: followsActive ? AgentRegistry.activeImageUrl : pictureUrl
    readonly property bool showsPicture: imageUrl !== ""
                                         && (clipCircle ? roundStatus : picture.status) === Image.Ready
    readonly property int roundStatus: round.item ? (round.item as QmRoundImage).status : Image.Null

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    // The cached identity shows at once; the registry then follows the stored agents.
    Component.onCompleted: {
        AgentRegistry.bootstrap()
        AgentRegistry.ensureLoaded()
    }

    // The built-in face: a glowing accent disc with a spark.
    Item {
        objectName: "agentFaceBuiltIn"
        anchors.fill: parent
        visible: !face.showsPicture
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.lighter(AppTheme.accentColor, 1.25) }
                GradientStop { position: 1.0; color: AppTheme.accentStrong }
            }
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.35)
        }
        QmIcon {
            anchors.centerIn: parent
            size: face.size * 0.5
            color: "white"
            markup: '<path d="M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9zM19 16l.8 2.2L22 19l-2.2.8L19 22l-.8-2.2L16 19l2.2-.8z"/>'
        }
    }
    // The face is decoded at the size it is drawn (a photo's full size would be held
    // for a few dozen pixels). (A round face's canvas reads its own copy whole: Qt's
    // canvas loads a picture at its own size only.)
    readonly property int decodedSide: Math.ceil(size * Screen.devicePixelRatio)
    Image {
        id: picture
        objectName: "agentFacePicture"
        anchors.fill: parent
        source: face.clipCircle ? "" : face.imageUrl
        fillMode: Image.PreserveAspectFit
        sourceSize.width: face.decodedSide
        sourceSize.height: face.decodedSide
        visible: face.showsPicture
        smooth: true
    }
    // A round face's picture, cut by a painted path, which every scene graph draws (a
    // mask effect draws nothing on the software one); made only for a picture to show.
    Loader {
        id: round
        anchors.fill: parent
        active: face.clipCircle && face.imageUrl !== ""
        visible: face.showsPicture
        sourceComponent: roundPicture
    }
    Component {
        id: roundPicture
        QmRoundImage { objectName: "agentFaceRoundPicture" }
    }
    Binding {
        target: round.item
        property: "source"
        value: face.imageUrl
        when: round.item !== null
    }
}

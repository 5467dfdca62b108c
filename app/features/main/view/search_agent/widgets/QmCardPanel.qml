import QtQuick
import Quillmere

// The panel of a chat card: rounded corners, a faint border, a soft top-to-bottom
// gradient and one shadow, light or dark with the theme. Content goes inside.
Item {
    id: panel
    default property alias content: body.data
    readonly property real radius: QmScale.w(14)
    // Contents cut to the rounded corners where the scene graph runs shaders; the
    // software one clips them to the square only.
    property bool roundedClip: false
    readonly property bool masked: roundedClip && GraphicsInfo.shaderType === GraphicsInfo.RhiShader

    Rectangle {
        objectName: "card_shadow"
        x: 0
        y: QmScale.w(3)
        width: panel.width
        height: panel.height
        radius: panel.radius
        color: QmTone.cardShadow
    }
    Rectangle {
        objectName: "card_panel"
        anchors.fill: parent
        radius: panel.radius
        border.width: 1
        border.color: QmTone.cardBorder
        gradient: Gradient {
            GradientStop { position: 0; color: QmTone.cardTop }
            GradientStop { position: 1; color: QmTone.cardBottom }
        }
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        radius: panel.radius
        visible: false
    }
    Item {
        id: body
        objectName: "card_body"
        anchors.fill: parent
        clip: panel.roundedClip
        layer.enabled: panel.masked
        layer.effect: QmOpacityMask { maskSource: corners } // qmllint disable unqualified
    }
}

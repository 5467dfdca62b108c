import QtQuick
import Quillmere

// A locked entry's preview, blurred past reading. Where the scene graph runs shaders
// the text goes through a Gaussian blur; the software scene graph runs none, so there
// the text is drawn into a texture a sixth of its size and stretched back smoothly,
// which smears it the same way. Give `source` the (hidden) text item.
Item {
    id: veil
    property Item source: null
    readonly property bool shaders: GraphicsInfo.shaderType === GraphicsInfo.RhiShader
    // How far the software road shrinks the text before stretching it back.
    readonly property int shrink: 6
    // The blur's sigma, in pixels.
    property real deviation: 4

    Accessible.role: Accessible.StaticText
    Accessible.name: "Locked entry"

    QmGaussianBlur {
        objectName: "journalRowVeilBlur"
        anchors.fill: parent
        visible: veil.shaders
        source: veil.shaders ? veil.source : null
        radius: Math.ceil(veil.deviation * 2)
        samples: radius * 2 + 1
        deviation: veil.deviation
        transparentBorder: true
    }
    ShaderEffectSource {
        objectName: "journalRowVeilSmear"
        anchors.fill: parent
        visible: !veil.shaders
        sourceItem: veil.shaders || !veil.visible ? null : veil.source
        live: true
        smooth: true
        textureSize.width: Math.max(1, Math.ceil(veil.width / veil.shrink))
        textureSize.height: Math.max(1, Math.ceil(veil.height / veil.shrink))
    }
}

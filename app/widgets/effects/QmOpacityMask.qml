import QtQuick

// `source` drawn at the alpha of `maskSource` (both items, layers or
// ShaderEffectSources, the size of this item): the mask's transparent pixels cut the
// source away. The shader is compiled with the program. On the software scene graph,
// which runs no shaders, it draws nothing.
ShaderEffect {
    id: mask
    property var source: null
    property var maskSource: null

    // A ShaderEffectSource (a layer's source is one) is sampled as it is; any other
    // item is drawn into a texture of its own first.
    function provides(item) {
        return item !== null && item !== undefined && item.sourceItem !== undefined
    }
    readonly property var sourceTexture: provides(source) ? source : sourceLayer
    readonly property var maskTexture: provides(maskSource) ? maskSource : maskLayer

    ShaderEffectSource {
        id: sourceLayer
        visible: false
        hideSource: false
        smooth: true
        sourceItem: mask.provides(mask.source) ? null : mask.source
    }
    ShaderEffectSource {
        id: maskLayer
        visible: false
        hideSource: false
        smooth: true
        sourceItem: mask.provides(mask.maskSource) ? null : mask.maskSource
    }
    fragmentShader: "qrc:/qt/qml/Quillmere/widgets/effects/shaders/mask.frag.qsb"
}

import QtQuick
import Quillmere

// The foot of a review sheet: its controls stacked at their natural height on a
// card-coloured bar with a divider line along its top, 16 above the bottom inset. What
// passes behind it (`backdrop`, the sheet's body) is blurred under the bar: through a
// Gaussian blur where the scene graph runs shaders, else drawn small and stretched back.
Rectangle {
    id: bar
    objectName: "sheetActionBar"

    default property alias controls: stack.data
    property real bottomInset: 0
    property Item backdrop: null
    // How far the shader blur spreads what passes behind.
    property real blurRadius: 16
    readonly property bool shaders: GraphicsInfo.shaderType === GraphicsInfo.RhiShader

    width: parent !== null ? parent.width : 360
    implicitHeight: stack.implicitHeight + 12 + SheetKit.actionBarBottom(bottomInset)
    color: SheetKit.withAlpha(SheetKit.card, 0.92)

    ShaderEffectSource {
        id: behind
        objectName: "sheetActionBarBackdrop"
        anchors.fill: parent
        z: -1
        visible: bar.backdrop !== null && !bar.shaders
        sourceItem: bar.backdrop
        live: true
        smooth: true
        sourceRect: bar.backdrop !== null ? bar.mapToItem(bar.backdrop, 0, 0, bar.width, bar.height)
                                          : Qt.rect(0, 0, 0, 0)
        // Drawn at a sixth of its size and stretched back, it smears like a blur.
        textureSize.width: bar.shaders ? Math.max(1, bar.width) : Math.max(1, Math.ceil(bar.width / 6))
        textureSize.height: bar.shaders ? Math.max(1, bar.height) : Math.max(1, Math.ceil(bar.height / 6))
    }
    QmGaussianBlur {
        objectName: "sheetActionBarBlur"
        anchors.fill: parent
        z: -1
        visible: bar.backdrop !== null && bar.shaders
        source: bar.shaders ? behind : null
        radius: bar.blurRadius
        samples: Math.round(bar.blurRadius) + 1
        deviation: bar.blurRadius / 2
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: SheetKit.divider
    }
    Column {
        id: stack
        objectName: "sheetActionBarStack"
        x: 16
        y: 12
        width: bar.width - 32
        spacing: 8
    }
}

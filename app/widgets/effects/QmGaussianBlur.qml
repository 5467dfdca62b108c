import QtQuick

// A Gaussian blur of `source` (an item, a layer or a ShaderEffectSource) in two passes,
// across and then down, each of `samples` taps (odd, at most 33) spread evenly over
// `radius` pixels either side of the middle one and weighted by a Gaussian of
// `deviation` taps (a tap a pixel when radius is samples / 2). The shaders are
// compiled with the program, so making a blur compiles nothing at run time.
//
// `transparentBorder` lets the blur spread `radius` pixels past the item's edges over
// a transparent border; without it the edge pixels are repeated. `color` at alpha
// above zero draws the blurred alpha in that colour (a shadow).
//
// On the software scene graph, which runs no shaders, it draws nothing.
Item {
    id: blur
    property var source: null
    property real radius: 16
    property real deviation: (radius + 1) / 3.3333
    property bool transparentBorder: false
    property bool cached: false
    property color color: "transparent"
    property int samples: 2 * Math.ceil(radius) + 1
    // For a shadow: the blurred picture moved by this much, the source drawn over it.
    property real offsetX: 0
    property real offsetY: 0
    property bool showSource: false

    readonly property int pad: transparentBorder ? Math.ceil(radius) : 0
    readonly property int taps: Math.max(1, Math.min(16, Math.floor(samples / 2)))
    readonly property real spacing: Math.max(radius, 0.01) / taps
    readonly property real spreadTaps: Math.max(deviation, 0.1)

    ShaderEffectSource {
        id: input
        x: -blur.pad
        y: -blur.pad
        width: blur.width + 2 * blur.pad
        height: blur.height + 2 * blur.pad
        visible: false
        hideSource: false
        smooth: true
        live: true
        recursive: false
        sourceItem: blur.source
        sourceRect: blur.pad > 0 ? Qt.rect(-blur.pad, -blur.pad, width, height) : Qt.rect(0, 0, 0, 0)
    }
    ShaderEffect {
        id: across
        x: input.x
        y: input.y
        width: input.width
        height: input.height
        visible: false
        property var source: input
        property point tapOffset: Qt.point(blur.spacing / Math.max(1, width), 0)
        property real spread: blur.spreadTaps
        property real taps: blur.taps
        property real tinted: 0
        property color color: "transparent"
        fragmentShader: "qrc:/qt/qml/Quillmere/widgets/effects/shaders/blur.frag.qsb"
        layer.enabled: true
        layer.smooth: true
    }
    ShaderEffect {
        objectName: blur.objectName.length > 0 ? blur.objectName + "Down" : ""
        x: input.x + blur.offsetX
        y: input.y + blur.offsetY
        width: input.width
        height: input.height
        property var source: across
        property point tapOffset: Qt.point(0, blur.spacing / Math.max(1, height))
        property real spread: blur.spreadTaps
        property real taps: blur.taps
        property real tinted: blur.color.a > 0 ? 1 : 0
        property color color: blur.color
        fragmentShader: "qrc:/qt/qml/Quillmere/widgets/effects/shaders/blur.frag.qsb"
        layer.enabled: blur.cached
    }
    // The source over its shadow (Qt Quick's default shader draws `source` as it is).
    ShaderEffect {
        x: input.x
        y: input.y
        width: input.width
        height: input.height
        visible: blur.showSource
        property var source: input
    }
}

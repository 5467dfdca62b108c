import QtQuick
import Quillmere

// A frosted card around its content: the theme's glass gradient, a 1-pixel border in
// glassBorderColor and the glass shadow. Give `backdrop` (the item behind the card)
// to blur it under the card.
Item {
    id: root
    default property alias content: inner.data
    property real radius: 0
    // [topLeft, topRight, bottomRight, bottomLeft]; replaces radius when given.
    property var radii: undefined
    property real padding: 0
    property Item backdrop: null
    readonly property var cornerRadii: radii !== undefined && radii !== null ? radii : [radius, radius, radius, radius]
    readonly property bool blurred: blurLoader.blur !== null

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    SoftShadow {
        anchors.fill: parent
        radius: Math.max(root.cornerRadii[0], root.cornerRadii[1], root.cornerRadii[2], root.cornerRadii[3])
        color: AppTheme.glassShadow.color
        offsetX: AppTheme.glassShadow.offsetX
        offsetY: AppTheme.glassShadow.offsetY
        blur: AppTheme.glassShadow.blur
    }

    Item {
        id: blurLoader
        objectName: "glassCardBlur"
        anchors.fill: parent
        property var blur: null
        clip: true
        // The blur is made only for a card given a backdrop: without one, its two passes
        // and their layers would cost the card's first frame and memory for nothing.
        function makeBlur() {
            if (blur !== null || root.backdrop === null)
                return
            blur = glassBlur.createObject(blurLoader, { source: backdropSource })
        }
        Component {
            id: glassBlur
            QmGaussianBlur { anchors.fill: parent; radius: 32; samples: 33; deviation: 16 }
        }
        Component.onCompleted: makeBlur()
        Connections {
            target: root
            function onBackdropChanged() { blurLoader.makeBlur() }
        }
        ShaderEffectSource {
            id: backdropSource
            visible: false
            live: true
            sourceItem: blurLoader.blur !== null ? root.backdrop : null
            sourceRect: root.backdrop ? root.mapToItem(root.backdrop, 0, 0, root.width, root.height)
                                      : Qt.rect(0, 0, 0, 0)
        }
    }

    GlassSurface {
        objectName: "glassCardSurface"
        anchors.fill: parent
        radii: root.cornerRadii
        gradientColors: AppTheme.glassGradientColors
        borderColor: AppTheme.glassBorderColor
        borderWidth: 1
    }

    Item {
        id: inner
        objectName: "glassCardContent"
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        height: root.height - 2 * root.padding
        clip: true
    }
}

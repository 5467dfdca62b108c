import QtQuick
import Quillmere

// A highlight band that sweeps across its content every 1600 ms (for at most 120 s
// of running time), for loading placeholders. The content's opaque pixels take the
// colours of a moving gradient: base, highlight, base at 0.35, 0.5 and 0.65, shifted
// by (3v - 1.5) widths, so at rest the content shows in the base colour.
//
// Without the mask (where it cannot be made) the band is drawn over the content's box
// instead.
GatedLoop {
    id: loop
    default property alias content: source.data
    property color baseColor: "#FFE0E0E0"
    property color highlightColor: "#FFF5F5F5"
    readonly property real shift: (3 * value - 1.5) * width
    readonly property bool masked: maskHolder.mask !== null

    period: 1600
    reverse: false
    frameRate: 30
    budget: 120000
    restValue: 0
    implicitWidth: source.childrenRect.width
    implicitHeight: source.childrenRect.height

    Item {
        id: source
        anchors.fill: parent
        visible: !loop.masked
        layer.enabled: loop.masked
    }

    // The gradient the content's pixels take.
    Item {
        id: band
        anchors.fill: parent
        visible: !loop.masked
        clip: true
        Rectangle {
            objectName: "shimmerGradient"
            x: loop.shift
            width: loop.width
            height: loop.height
            opacity: loop.masked ? 1 : 0.85
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: loop.baseColor }
                GradientStop { position: 0.35; color: loop.baseColor }
                GradientStop { position: 0.5; color: loop.highlightColor }
                GradientStop { position: 0.65; color: loop.baseColor }
                GradientStop { position: 1; color: loop.baseColor }
            }
        }
        Rectangle { x: loop.shift - loop.width; width: loop.width; height: loop.height; color: loop.baseColor; visible: loop.masked }
        Rectangle { x: loop.shift + loop.width; width: loop.width; height: loop.height; color: loop.baseColor; visible: loop.masked }
        layer.enabled: loop.masked
    }

    Item {
        id: maskHolder
        anchors.fill: parent
        property var mask: null
        Component.onCompleted: mask = shimmerMask.createObject(maskHolder, { source: band, maskSource: source })
        Component {
            id: shimmerMask
            QmOpacityMask { anchors.fill: parent }
        }
    }
}

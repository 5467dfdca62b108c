pragma ComponentBehavior: Bound
import QtQuick

// A soft drop shadow behind a rounded box, drawn as a few widening rounded layers
// whose opacities add up to the shadow colour's opacity.
Item {
    id: root
    property color color: "#30000000"
    property real radius: 0
    property real offsetX: 0
    property real offsetY: 4
    property real blur: 12
    // More layers give a smoother edge to a wide blur; a 1-unit lift needs two.
    property int layers: 6

    Repeater {
        model: root.layers
        Rectangle {
            required property int index
            readonly property real spread: root.blur / 2 * (index + 1) / root.layers
            x: root.offsetX - spread
            y: root.offsetY - spread
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: root.radius + spread
            color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a / root.layers)
        }
    }
}

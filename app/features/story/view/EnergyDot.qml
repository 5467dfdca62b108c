import QtQuick
import Quillmere

// One energy as a dot: a filled circle 8 across in the energy's colour, with a glow of
// the same colour at 60 % (4 of blur, 1 of spread) drawn as widening rings.
Item {
    id: dot
    // The energy key ("root" … "crown"); any other key is the purple accent.
    property string energy: ""
    property color tint: StoryText.energyTint(energy)

    implicitWidth: 8
    implicitHeight: 8

    SoftShadow {
        objectName: "energyDotGlow"
        x: -1
        y: -1
        width: dot.width + 2
        height: dot.height + 2
        radius: width / 2
        offsetY: 0
        blur: 8
        layers: 4
        color: Qt.rgba(dot.tint.r, dot.tint.g, dot.tint.b, 0.6)
    }
    Rectangle {
        objectName: dot.objectName.length > 0 ? dot.objectName + "Fill" : "energyDotFill"
        anchors.fill: parent
        radius: width / 2
        color: dot.tint
    }
}

import QtQuick
import Quillmere

// Green with a soft green glow while the picture is live, a faint grey otherwise.
Rectangle {
    id: dot
    property bool live: false
    width: 7
    height: 7
    radius: 3.5
    color: live ? "#3ddc84" : Qt.rgba(1, 1, 1, 0.35)
    Behavior on color { ColorAnimation { duration: 300 } }
    SoftShadow {
        objectName: "cloudLiveGlow"
        visible: dot.live
        z: -1
        anchors.fill: parent
        radius: dot.radius
        offsetY: 0
        blur: 8
        color: "#803ddc84"
    }
}

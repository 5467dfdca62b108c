import QtQuick
import Quillmere

// The live dot of the presence pill and rows: a 7-pixel circle with a soft glow.
Item {
    id: root
    property color color: QmDt.success
    width: 7
    height: 7
    Rectangle {
        anchors.centerIn: parent
        width: 13
        height: 13
        radius: 6.5
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.22)
    }
    Rectangle { anchors.fill: parent; radius: 3.5; color: root.color }
}

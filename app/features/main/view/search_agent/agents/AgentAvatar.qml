import QtQuick
import Quillmere

// An agent's picture in a row of the agents panel: a 38-point circle with its picture
// (the built-in face without one or when it fails); while busy (a new picture is
// being uploaded) a dark veil with a small white spinner covers it.
Item {
    id: avatar
    property string imageUrl: ""
    property bool busy: false
    width: 38
    height: 38
    AgentRowFace { size: 38; agentImageUrl: avatar.imageUrl }
    Rectangle {
        objectName: "agentAvatarVeil"
        anchors.fill: parent
        radius: 19
        visible: avatar.busy
        color: Qt.rgba(0, 0, 0, 0.45)
        QmSpinner {
            anchors.centerIn: parent
            width: 16; height: 16
            strokeWidth: 2
            color: "white"
            running: avatar.busy
        }
    }
}

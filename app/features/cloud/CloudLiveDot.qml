import QtQuick

// Green while the picture is live, a faint grey otherwise.
Rectangle {
    property bool live: false
    width: 7
    height: 7
    radius: 3.5
    color: live ? "#3ddc84" : Qt.rgba(1, 1, 1, 0.35)
    Behavior on color { ColorAnimation { duration: 300 } }
    Rectangle {
        visible: parent.live
        anchors.centerIn: parent
        width: 15
        height: 15
        radius: 7.5
        z: -1
        color: Qt.rgba(0.24, 0.86, 0.52, 0.3)
    }
}

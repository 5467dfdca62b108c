import QtQuick
import Quillmere

// A small dark tip above its parent while shown.
Rectangle {
    id: tip
    property bool shown: false
    property string text: ""

    visible: tip.shown && tip.text.length > 0
    anchors.horizontalCenter: parent.horizontalCenter
    y: -height - 6
    z: 10
    width: label.implicitWidth + 14
    height: label.implicitHeight + 8
    radius: 6
    color: Qt.rgba(0, 0, 0, 0.85)
    Text {
        id: label
        anchors.centerIn: parent
        text: tip.text
        color: "white"
        font.family: AppTheme.timeFontFamily
        font.pixelSize: 11
    }
}

import QtQuick
import Quillmere

// A caption button, 46 x 38: the hover wash, or red with a white glyph for close.
Rectangle {
    id: button
    property string icon: ""
    property real iconSize: 12
    property bool closeStyle: false
    property string label: ""
    readonly property bool hovered: area.containsMouse
    signal tapped()

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.tapped()

    width: 46
    height: 38
    color: !hovered ? "transparent" : closeStyle ? "#E81123" : QmDt.hover
    QmFaIcon {
        anchors.centerIn: parent
        text: button.icon
        size: button.iconSize
        color: button.closeStyle && button.hovered ? "white" : QmDt.textSecondary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.tapped()
    }
}

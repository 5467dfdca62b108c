import QtQuick
import Quillmere

// The on/off switch of the settings cards: the thumb takes the accent colour when on;
// a disabled switch is faded and ignores taps. `toggled(on)` asks for the new state;
// the owner decides what `checked` becomes.
Item {
    id: sw
    property bool checked: false
    signal toggled(bool on)
    width: 40
    height: 22
    opacity: enabled ? 1 : 0.4
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: sw.checked ? AgentCardColors.wash(AgentCardColors.accent, 0.45, 0.55) : AppTheme.switchInactiveTrack
    }
    Rectangle {
        width: 18; height: 18; radius: 9
        y: 2
        x: sw.checked ? sw.width - width - 2 : 2
        color: sw.checked ? AgentCardColors.accent : "#FFFFFF"
        border.width: sw.checked ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
        Behavior on x { NumberAnimation { duration: 140 } }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: if (sw.enabled) sw.toggled(!sw.checked)
    }
}

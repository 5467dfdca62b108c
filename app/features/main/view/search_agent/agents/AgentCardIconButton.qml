import QtQuick
import QtQuick.Controls
import Quillmere

// A compact icon button of a settings card, with a tooltip.
Item {
    id: button
    property string icon: "\uf2f9"
    property string tooltip: ""
    signal clicked()
    width: 28
    height: 28
    opacity: enabled ? 1 : 0.4
    // A button to the keyboard and to a screen reader too, named by its tooltip.
    activeFocusOnTab: enabled || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    Keys.onSpacePressed: press()
    function press() {
        if (button.enabled)
            button.clicked()
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: area.containsMouse ? AgentCardColors.wash(AgentCardColors.muted, 0.12, 0.18) : "transparent"
    }
    QmFaIcon { anchors.centerIn: parent; text: button.icon; size: 13; color: AgentCardColors.muted }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.press()
    }
    Rectangle {
        objectName: "agentCardButtonFocusRing"
        visible: button.activeFocus
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 2
        border.color: AgentCardColors.accent
    }
    ToolTip.visible: (area.containsMouse || activeFocus) && tooltip.length > 0
    ToolTip.delay: 500
    ToolTip.text: tooltip
}

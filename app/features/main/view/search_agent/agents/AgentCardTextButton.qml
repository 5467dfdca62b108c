import QtQuick
import Quillmere

// A compact text button of a settings card: accent and semi-bold with `accent`, else
// muted; with `filled` the accent fills it and the label is white. An optional icon
// before the label. While busy a small spinner stands in for the label and presses do
// nothing.
Item {
    id: button
    property string label: ""
    property string icon: ""
    property bool busy: false
    property bool accent: false
    property bool filled: false
    property color ink: filled ? "#FFFFFF" : accent ? AgentCardColors.accent : AgentCardColors.muted
    signal clicked()
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight
    opacity: enabled ? 1 : 0.45
    // A button to the keyboard and to a screen reader too.
    activeFocusOnTab: (enabled && !busy) || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    Keys.onSpacePressed: press()
    function press() {
        if (button.enabled && !button.busy)
            button.clicked()
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: button.filled ? (area.containsMouse && !button.busy ? Qt.darker(AgentCardColors.accent, 1.1) : AgentCardColors.accent)
             : area.containsMouse && !button.busy ? AgentCardColors.wash(button.ink, 0.10, 0.16) : "transparent"
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        QmSpinner {
            visible: button.busy
            width: 14; height: 14
            strokeWidth: 2
            color: button.ink
            running: button.busy
            anchors.verticalCenter: parent.verticalCenter
        }
        QmFaIcon {
            visible: !button.busy && button.icon.length > 0
            text: button.icon
            size: 12
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "agentCardTextButtonLabel"
            visible: !button.busy
            text: button.label
            color: button.ink
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: button.accent || button.filled ? Font.DemiBold : Font.Normal
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: button.press()
    }
    Rectangle {
        objectName: "agentCardButtonFocusRing"
        visible: button.activeFocus
        anchors.fill: parent
        anchors.margins: -2
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: AgentCardColors.accent
    }
}

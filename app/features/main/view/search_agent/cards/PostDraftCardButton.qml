import QtQuick
import Quillmere

// A button of the post draft card: quiet (outlined) or primary (filled in the accent);
// busy draws a small spinner before the label and ignores presses.
Rectangle {
    id: button

    property string label: ""
    property string icon: ""
    property bool primary: false
    property bool busy: false
    property bool enabledState: true
    signal clicked()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 30
    radius: 8
    opacity: enabledState ? 1 : 0.5
    color: primary ? AgentChatPalette.accent : "transparent"
    border.width: primary ? 0 : 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.6)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        QmSpinner {
            objectName: button.objectName + "_spinner"
            visible: button.busy
            running: button.busy
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            strokeWidth: 2
            color: button.primary ? "white" : AgentChatPalette.accent
        }
        QmFaIcon {
            objectName: button.objectName + "_icon"
            visible: button.icon.length > 0 && !button.busy
            anchors.verticalCenter: parent.verticalCenter
            text: button.icon
            size: 10
            color: button.primary ? "white" : AgentChatPalette.accent
        }
        Text {
            objectName: button.objectName + "_label"
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: button.primary ? "white" : AgentChatPalette.accent
        }
    }
    MouseArea {
        objectName: button.objectName + "_area"
        anchors.fill: parent
        enabled: button.enabledState && !button.busy
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}

import QtQuick
import Quillmere

// Whether the avatar makes content on its own, and the one button that turns it on
// or off (switching off asks first, in the editor).
Rectangle {
    id: section
    objectName: "avatarAutomation"
    required property AvatarEditorController editor
    required property string avatarName
    signal disableRequested()
    readonly property bool on: editor.automationEnabled
    height: body.implicitHeight + 32
    radius: 16
    color: on ? Qt.rgba(0.133, 0.773, 0.369, 0.08) : AppTheme.cardColor
    border.width: 1
    border.color: on ? Qt.rgba(0.133, 0.773, 0.369, 0.45) : AppTheme.cardBorderColor

    Column {
        id: body
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 10
        Row {
            spacing: 8
            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf544"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 16; color: section.on ? "#22C55E" : AppTheme.iconColor }
            Text { objectName: "avatarAutomationTitle"; anchors.verticalCenter: parent.verticalCenter; text: "Automation"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            Rectangle {
                objectName: "avatarAutomationActive"
                visible: section.on
                anchors.verticalCenter: parent.verticalCenter
                width: active.implicitWidth + 12
                height: 18
                radius: 9
                color: "#22C55E"
                Text { id: active; anchors.centerIn: parent; text: "ACTIVE"; font.family: AppTheme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; color: "white" }
            }
        }
        Text {
            objectName: "avatarAutomationText"
            width: parent.width
            wrapMode: Text.WordWrap
            text: section.on ? (section.avatarName + " will create content daily based on your settings below.")
                             : ("Turn on automation to let " + section.avatarName + " create content for you. You'll choose what gets generated.")
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
        }
        AvatarPillButton {
            objectName: "avatarAutomationToggle"
            implicitHeight: 40
            enabled: !section.editor.automationBusy
            danger: section.on
            busy: section.editor.automationBusy
            // A plug to switch on, the power-off sign to switch off.
            glyph: section.on ? "\uf011" : "\uf1e6"
            spinnerInIconPlace: true
            label: section.on ? "Disable Automation" : "Enable Automation"
            onClicked: section.on ? section.disableRequested() : section.editor.setAutomation(true)
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// The settings page's switch: a rounded track in the theme's accent when on. Tab
// reaches it and Space turns it; a ring round the track shows while the keys are on it.
Switch {
    id: control
    Keys.onReturnPressed: { control.toggle(); control.toggled() }
    Keys.onEnterPressed: { control.toggle(); control.toggled() }
    // Named by its own text, else by the title of the settings row it sits in.
    readonly property var holderRow: parent && parent.parent ? parent.parent : null
    Accessible.name: control.text.length > 0 ? control.text
                     : (holderRow && holderRow.title !== undefined ? String(holderRow.title) : "")
    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 26
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 13
        color: control.checked ? AppTheme.accentColor : AppTheme.switchInactiveTrack
        border.width: 1
        border.color: control.checked ? AppTheme.accentColor : AppTheme.dividerColor
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: AppTheme.textPrimary
            visible: control.visualFocus
        }
        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 10
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}

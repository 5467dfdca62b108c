import QtQuick
import QtQuick.Controls
import Quillmere

// A compact icon button that opens or closes a side panel: the "on" icon in the accent
// while its panel is open, the "off" icon muted otherwise.
AbstractButton {
    id: toggle
    property bool on: false
    property string iconOn: ""
    property string iconOff: ""
    property string tip: ""

    implicitWidth: 36
    implicitHeight: 36
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: tip
    // A screen reader names it by its tip; a panel toggle says whether its panel is open.
    Accessible.name: tip

    background: Rectangle {
        radius: 8
        color: toggle.hovered ? Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.06) : "transparent"
    }
    contentItem: Item {
        QmIcon {
            anchors.centerIn: parent
            size: 20
            color: toggle.on ? AppTheme.accentColor : AppTheme.textSecondary
            markup: toggle.on ? toggle.iconOn : toggle.iconOff
        }
    }
}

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
    // Tab reaches it whatever the platform's rule for buttons; Space, Enter or Return
    // presses it, and a ring shows round it while it has the keys.
    activeFocusOnTab: enabled || activeFocus
    Keys.onReturnPressed: toggle.clicked()
    Keys.onEnterPressed: toggle.clicked()

    background: Rectangle {
        radius: 8
        color: toggle.hovered ? Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.06) : "transparent"
        border.width: toggle.activeFocus ? 2 : 0
        border.color: AppTheme.textPrimary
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

import QtQuick
import QtQuick.Controls
import Quillmere

// The "More actions" button of a task card: a three-dots icon in a 44 x 44 target that
// overflows its 28 x 22 slot. It fades in over 120 ms while the card is hovered, and
// shows with a ring while the keys are on it.
Item {
    id: slot

    // The card is hovered (or its menu is open).
    property bool shown: false
    property string tooltip: "More actions"
    // The target itself, for placing the menu under it.
    readonly property Item target: button
    // Shown, or still fading out.
    readonly property bool fading: button.opacity > 0

    signal clicked()

    implicitWidth: 28
    implicitHeight: 22

    AbstractButton {
        id: button
        objectName: "row_more"
        anchors.centerIn: parent
        width: 44
        height: 44
        enabled: slot.enabled
        hoverEnabled: true
        // Shown while the keys are on it too, with a ring round it.
        opacity: slot.shown || button.hovered || button.activeFocus ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
        ToolTip.visible: button.hovered
        ToolTip.delay: 500
        ToolTip.text: slot.tooltip
        Accessible.name: slot.tooltip
        onClicked: slot.clicked()
        contentItem: Item {
            QmIcon {
                anchors.centerIn: parent
                size: 20
                color: AppTheme.textSecondary
                markup: '<circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/><circle cx="5" cy="12" r="1"/>'
            }
        }
        background: Rectangle {
            objectName: "focusRing"
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: AppTheme.textPrimary
            visible: button.activeFocus
        }
    }
}

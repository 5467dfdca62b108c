import QtQuick
import Quillmere

// One destination in the rail: accent bar, glyph and label (expanded) or the glyph
// alone with a tooltip (collapsed); selected while it is the person's place (the
// destination shown, unless a page over it has a place of its own).
QmHoverable {
    id: railItem
    property var item: ({})
    property bool expanded: true
    readonly property bool active: ShellController.currentPlace === item.dest
    readonly property color glyphColor: active ? QmDt.accent : QmDt.textTertiary
    readonly property bool isAgent: item.key === "agent"
    // The activity row carries the number of activities waiting on the person.
    readonly property bool hasBadge: item.key === "reminders"

    objectName: "railItem_" + (item.key || "")
    x: 8
    width: parent ? parent.width - 16 : 200
    height: 38
    radius: 8
    selected: active
    accessibleName: item.label || ""
    accessibleDescription: item.shortcutLabel ? "Shortcut " + item.shortcutLabel : ""
    Accessible.role: Accessible.PageTab
    Accessible.selectable: true
    Accessible.selected: active
    tooltip: expanded ? "" : (item.shortcutLabel ? item.label + "   " + item.shortcutLabel : item.label)
    onTapped: ShellController.goTo(item.dest)

    Rectangle {
        objectName: "accentBar"
        anchors.verticalCenter: parent.verticalCenter
        x: 0
        width: 2.5
        radius: 2
        height: railItem.active ? 16 : 0
        color: QmDt.accent
        Behavior on height { NumberAnimation { duration: QmDt.transitionMs } }
    }
    Item {
        id: glyphBox
        width: 18
        height: 18
        anchors.verticalCenter: parent.verticalCenter
        x: railItem.expanded ? 12.5 : (railItem.width - width) / 2
        // The agent's row shows the active agent's face; the other rows make none.
        Loader {
            anchors.centerIn: parent
            active: railItem.isAgent
            source: "DesktopRailAgentFace.qml"
        }
        QmFaIcon {
            anchors.centerIn: parent
            visible: !railItem.item.glyph && !railItem.isAgent
            text: railItem.active ? (railItem.item.selectedIcon || "") : (railItem.item.icon || "")
            size: 14
            color: railItem.glyphColor
        }
        QmNavGlyph {
            anchors.centerIn: parent
            visible: !!railItem.item.glyph
            name: railItem.item.glyph || ""
            size: 17
            strokeWidth: 2
            color: railItem.glyphColor
        }
    }
    QmDtText {
        objectName: "railItemLabel"
        lineHeight: 1
        visible: railItem.expanded
        anchors { left: glyphBox.right; leftMargin: 10; right: badge.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
        text: railItem.item.label || ""
        color: railItem.active ? QmDt.textPrimary : QmDt.textSecondary
        font.weight: railItem.active ? 600 : 500
    }
    // The count of what waits, on the Activity row only: the other rows make no badge.
    Loader {
        id: badge
        active: railItem.hasBadge
        sourceComponent: badgeView
        x: railItem.expanded ? railItem.width - width - 10 : railItem.width - width - 6
        y: railItem.expanded ? (railItem.height - height) / 2 : 3
    }
    Component {
        id: badgeView
        ActivityCountBadge {
            objectName: "railActivityBadge"
            count: ShellController.activityCount
            // qmllint disable unqualified
            size: railItem.expanded ? 18 : 16
            // qmllint enable unqualified
            visible: ShellController.activityCount > 0
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// The desktop controls' interaction primitive: a wash under its content that shows
// hover, press and selection (selected wins, then pressed, then hovered), animated
// over 110 ms; a completed left click runs `tapped` when enabled; the whole box
// takes the pointer, including its transparent parts; the hand cursor when enabled.
// A screen reader meets it as a button named by `accessibleName` (the tooltip unless a
// control names it by its label); while disabled it is described as "Unavailable" (Qt
// Quick's accessible items carry no disabled state) and cannot be focused. Tab reaches
// it while it is enabled and named (or while it still holds the keys after its name
// went), and Space or Enter then taps it. The focus ring
// shows while the keys are on it (a press of the pointer hides it until the focus
// goes and comes back), `ringInset` inside its edge (below 0: outside it, round a
// control whose fill is the ring's own colour).
Item {
    id: hoverable

    default property alias content: holder.data
    property real radius: 6
    property color hoverColor: QmDt.hover
    property bool selected: false
    property string tooltip: ""
    property real padding: 0
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed && area.containsMouse
    property string accessibleName: tooltip
    property string accessibleDescription: ""
    property real ringInset: 0
    // The keys brought the focus here, not the pointer.
    readonly property bool keyboardFocus: activeFocus && !pointerFocus
    property bool pointerFocus: false
    onActiveFocusChanged: if (!activeFocus) pointerFocus = false
    signal tapped()

    onTooltipChanged: makeTip()
    function makeTip() {
        if (!tip.active && area.containsMouse && tooltip.length > 0)
            tip.active = true
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: accessibleDescription.length > 0 || enabled ? accessibleDescription : "Unavailable"
    Accessible.focusable: enabled
    Accessible.onPressAction: if (hoverable.enabled) hoverable.tapped()
    activeFocusOnTab: (enabled && accessibleName.length > 0) || activeFocus
    Keys.onPressed: (event) => {
        if (hoverable.enabled && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            event.accepted = true
            hoverable.tapped()
        }
    }

    readonly property color washColor: selected ? QmDt.selected
                                      : (enabled && pressed) ? QmDt.pressed
                                      : (!enabled || !hovered) ? "transparent"
                                      : hoverColor

    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Rectangle {
        objectName: "hoverWash"
        anchors.fill: parent
        radius: hoverable.radius
        color: hoverable.washColor
        Behavior on color { ColorAnimation { duration: QmDt.transitionMs; easing.type: Easing.OutCubic } }
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: hoverable.padding
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: hoverable.ringInset
        radius: Math.max(0, hoverable.radius - hoverable.ringInset)
        color: "transparent"
        border.width: 2
        border.color: QmDt.accent
        visible: hoverable.keyboardFocus
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: hoverable.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: if (hoverable.activeFocus) hoverable.pointerFocus = true
        onClicked: if (hoverable.enabled) hoverable.tapped()
        onContainsMouseChanged: hoverable.makeTip()
    }
    // The tooltip is made the first time the pointer comes over a control that has one,
    // then kept: most controls of a page are never pointed at.
    Loader {
        id: tip
        objectName: "hoverTip"
        active: false
        // qmllint disable unqualified
        sourceComponent: ToolTip {
            parent: hoverable
            visible: hoverable.tooltip.length > 0 && area.containsMouse
            delay: 500
            text: hoverable.tooltip
            y: hoverable.height + 4
            padding: 6
            contentItem: QmDtText { textStyle: "caption"; text: hoverable.tooltip; color: QmDt.textPrimary; maximumLineCount: 3 }
            background: Rectangle { color: QmDt.elevatedBg; border.color: QmDt.borderStrong; border.width: 1; radius: 6 }
        }
        // qmllint enable unqualified
    }
}

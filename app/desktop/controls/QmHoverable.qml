import QtQuick
import Quillmere

// The desktop controls' interaction primitive: a wash under its content that shows
// hover, press and selection (selected wins, then pressed, then hovered), animated
// over 110 ms; a completed left click runs `tapped` when enabled; the whole box
// takes the pointer, including its transparent parts, but for a control of its own
// inside it, which takes its own presses; the hand cursor when enabled.
// A screen reader meets it as a button named by `accessibleName` (the tooltip unless a
// control names it by its label); while disabled it is described as "Unavailable" (Qt
// Quick's accessible items carry no disabled state) and cannot be focused. Tab reaches
// it while it is enabled and named (or while it still holds the keys after its name
// went), and Space or Enter then taps it. The focus ring
// shows while the keys are on it (a press of the pointer hides it until the focus
// goes and comes back), `ringInset` inside its edge (below 0: outside it, round a
// control whose fill is the ring's own colour).
// A page holds hundreds of these and most are never pointed at, pressed or reached by
// the keys, so the focus ring, the tooltip and the wash's fade are each washReady the first
// time they are needed (QmHoverRing, QmHoverTip, QmHoverFade), then kept.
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

    // The parts made when first needed (null until then); the wash takes its first
    // colour at once and fades to each one after.
    property Item madeRing: null
    property Item madeTip: null
    property ColorAnimation madeFade: null
    property bool washReady: false

    onTooltipChanged: makeTip()
    function makeTip() {
        if (!madeTip && area.containsMouse && tooltip.length > 0)
            madeTip = Qt.createComponent("QmHoverTip.qml").createObject(hoverable, { control: hoverable }) as Item
    }
    onKeyboardFocusChanged: makeRing()
    function makeRing() {
        if (!madeRing && keyboardFocus)
            madeRing = Qt.createComponent("QmHoverRing.qml").createObject(hoverable, { control: hoverable }) as Item
    }
    onWashColorChanged: {
        if (!washReady) {
            wash.color = washColor
            return
        }
        if (!madeFade)
            madeFade = Qt.createComponent("QmHoverFade.qml").createObject(hoverable, { target: wash }) as ColorAnimation
        madeFade.stop()
        madeFade.to = washColor
        madeFade.start()
    }
    Component.onCompleted: {
        wash.color = washColor
        washReady = true
        makeRing()
    }

    // The topmost control inside this one under the point (in this control's
    // coordinates) that takes presses of its own: shown, enabled and drawn.
    readonly property bool takesOwnPresses: true
    function innerControlAt(x, y) {
        let item = holder
        let at = hoverable.mapToItem(holder, x, y)
        for (;;) {
            const child = item.childAt(at.x, at.y)
            if (!child)
                return null
            if (child.takesOwnPresses === true && child.enabled && child.opacity > 0)
                return child
            at = item.mapToItem(child, at.x, at.y)
            item = child
        }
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
        id: wash
        objectName: "hoverWash"
        anchors.fill: parent
        radius: hoverable.radius
        color: "transparent"
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: hoverable.padding
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: hoverable.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: (mouse) => {
            // A control of its own inside it (a row's rename button) takes its own press:
            // refused here, the press goes on to the control beneath.
            if (hoverable.innerControlAt(mouse.x, mouse.y)) {
                mouse.accepted = false
                return
            }
            if (hoverable.activeFocus)
                hoverable.pointerFocus = true
        }
        onClicked: if (hoverable.enabled) hoverable.tapped()
        onContainsMouseChanged: hoverable.makeTip()
    }
}

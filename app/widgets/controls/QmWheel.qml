import QtQuick
import QtQuick.Controls
import Quillmere

// A turning wheel of choices (hours, minutes, AM or PM) that the keyboard and the
// mouse wheel turn as well as a drag: Up and Down (Page Up and Page Down by five) turn
// it one step, a notch of the wheel one step. A screen reader meets it as a spin box
// named by `label` with the value in the middle, and its increase and decrease
// actions turn it. Tab reaches it; a ring shows while it has the keys (`hasKeys`).
Tumbler {
    id: turner
    property string label: ""
    // The words of the value in the middle (by default the model's, or the index).
    property string valueText: {
        const m = turner.model
        if (Array.isArray(m) && turner.currentIndex >= 0 && turner.currentIndex < m.length)
            return String(m[turner.currentIndex])
        return (turner.currentIndex < 10 ? "0" : "") + turner.currentIndex
    }
    property real wheelRest: 0
    readonly property bool hasKeys: reader.activeFocus

    function turn(by) {
        if (turner.count <= 0)
            return
        let next = turner.currentIndex + by
        if (turner.wrap)
            next = ((next % turner.count) + turner.count) % turner.count
        else
            next = Math.max(0, Math.min(turner.count - 1, next))
        turner.currentIndex = next
    }

    // The reader and the keys meet the wheel through `reader`, a plain item inside it: a
    // control's own accessible role is put back to the control's (none for a Tumbler)
    // when a screen reader comes, whatever the wheel said.
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: false
    onActiveFocusChanged: if (turner.activeFocus) reader.forceActiveFocus(Qt.OtherFocusReason)
    Accessible.ignored: true
    Item {
        id: reader
        objectName: turner.objectName.length > 0 ? turner.objectName + "Reader" : "wheelReader"
        anchors.fill: parent
        activeFocusOnTab: true
        Accessible.role: Accessible.SpinBox
        Accessible.name: turner.label
        Accessible.description: turner.valueText
        Accessible.focusable: true
        Accessible.onIncreaseAction: turner.turn(1)
        Accessible.onDecreaseAction: turner.turn(-1)
        Keys.onUpPressed: turner.turn(-1)
        Keys.onDownPressed: turner.turn(1)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_PageUp) {
                turner.turn(-5)
                event.accepted = true
            } else if (event.key === Qt.Key_PageDown) {
                turner.turn(5)
                event.accepted = true
            }
        }
    }
    // A notch (120) turns one step; a touchpad's small moves add up to one.
    WheelHandler {
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: (event) => {
            turner.wheelRest += event.angleDelta.y
            while (turner.wheelRest >= 120) {
                turner.wheelRest -= 120
                turner.turn(-1)
            }
            while (turner.wheelRest <= -120) {
                turner.wheelRest += 120
                turner.turn(1)
            }
        }
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: reader.activeFocus
    }
}

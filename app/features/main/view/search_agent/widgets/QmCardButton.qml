import QtQuick
import QtQuick.Controls
import Quillmere

// A compact card button: primary (filled with the accent, a soft shadow while
// enabled), link (borderless, in the accent) or plain (a faint fill and a thin
// border). It runs its action (a function) only while it has one and is not busy; without an
// action it is drawn at 45% opacity, busy at 60%, with a spinner in place of its icon
// (with `spinnerOnly`, a spinner in the label's colour in place of icon and label).
Item {
    id: button
    property string label: ""
    property bool primary: false
    property bool busy: false
    property var action: null
    property string icon: ""
    property bool link: false
    property bool spinnerOnly: false
    readonly property bool hasAction: typeof action === "function"
    readonly property bool enabledNow: hasAction && !busy
    readonly property color ink: primary ? "#FFFFFF" : link ? QmTone.accent : QmTone.cardText
    readonly property real sideMargin: link ? QmScale.w(4) : QmScale.w(12)

    readonly property bool labelShown: !(busy && spinnerOnly)
    readonly property real leadSpace: busy ? QmScale.w(22) : icon.length > 0 ? QmScale.w(20) : 0
    implicitWidth: caption.implicitWidth + leadSpace + 2 * sideMargin
    implicitHeight: QmScale.w(34)
    opacity: !hasAction ? 0.45 : busy ? 0.6 : 1.0
    // A button to the keyboard and to a screen reader too: Tab reaches it while it has
    // an action, Return, Enter or Space press it, a ring shows where the keys are.
    activeFocusOnTab: enabledNow || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    Keys.onSpacePressed: press()
    function press() {
        if (!enabledNow)
            return
        const run = button.action
        run()
    }

    Rectangle {
        objectName: "card_button_shadow"
        visible: button.primary && button.enabledNow
        x: 0
        y: QmScale.w(2)
        width: parent.width
        height: parent.height
        radius: face.radius
        color: QmTone.withAlpha(QmTone.accent, 0.30)
    }
    Rectangle {
        id: face
        objectName: "card_button_face"
        anchors.fill: parent
        radius: QmScale.w(10)
        color: button.primary ? QmTone.accent : button.link ? "transparent" : QmTone.plainFill
        border.width: button.primary || button.link ? 0 : 1
        border.color: QmTone.plainBorder
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: QmScale.w(6)
        // Made only while the button is busy.
        Loader {
            objectName: "card_button_spinner"
            active: button.busy
            visible: active
            source: "CardSpinner.qml"
            width: active ? QmScale.w(16) : 0
            height: QmScale.w(16)
            anchors.verticalCenter: parent.verticalCenter
            onLoaded: {
                const spinner = item as BusyIndicator
                if (button.spinnerOnly && spinner !== null) {
                    spinner.palette.dark = button.ink
                    spinner.palette.text = button.ink
                }
            }
        }
        QmFaIcon {
            visible: button.icon.length > 0 && !button.busy
            text: button.icon
            size: QmScale.sp(12)
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "card_button_label"
            id: caption
            visible: button.labelShown
            width: Math.min(implicitWidth, Math.max(0, button.width - 2 * button.sideMargin - button.leadSpace))
            text: button.label
            elide: Text.ElideRight
            maximumLineCount: 1
            color: button.ink
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            font.weight: button.primary ? Font.Bold : Font.Medium
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        objectName: "card_button_area"
        anchors.fill: parent
        enabled: button.enabledNow
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.press()
    }
    Rectangle {
        objectName: "card_button_focus_ring"
        visible: button.activeFocus
        anchors.fill: parent
        anchors.margins: -3
        radius: face.radius + 3
        color: "transparent"
        border.width: 2
        border.color: QmTone.accent
    }
}

import QtQuick
import Quillmere

// What the meditation page's dialogs share for the keys: shown, the dialog takes them
// (onto `firstKey` when given), Tab and Shift+Tab go round its own controls only, never
// to the page under its barrier, Escape runs `dismissed`, and hidden it gives them back
// to the control that had them before, when that is still shown.
Item {
    id: modal
    property Item firstKey: null
    property Item keysBefore: null
    signal dismissed()

    function holds(item) {
        for (let at = item; at; at = at.parent) {
            if (at === modal)
                return true
        }
        return false
    }
    // The next control from the one with the keys (a field that takes Tab for itself
    // hands it here); past the last one the guards below go round.
    function step(forward) {
        let next = (modal.Window.activeFocusItem || modal).nextItemInFocusChain(forward)
        for (let n = 0; next && !holds(next) && n < 500; ++n)
            next = next.nextItemInFocusChain(forward)
        if (next && holds(next))
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    onVisibleChanged: {
        if (visible) {
            const had = modal.Window.activeFocusItem
            keysBefore = had && !holds(had) ? had : null
            if (firstKey)
                firstKey.forceActiveFocus(Qt.TabFocusReason)
            else
                modal.forceActiveFocus()
        } else if (keysBefore) {
            const back = keysBefore
            keysBefore = null
            // (An item's visible is false while any item around it is hidden.)
            if (back.visible && back.enabled)
                back.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    // The dialog's Escape goes before the window's shortcuts, also from inside a field.
    Keys.onShortcutOverride: (event) => { event.accepted = event.key === Qt.Key_Escape }
    Keys.onEscapePressed: modal.dismissed()

    // Two stops of the Tab chain with nothing to show, the first and the last item of the
    // dialog: Tab past its last control lands on the end one, which hands the keys to the
    // first control, and Shift+Tab before its first lands on the start one, which hands
    // them to the last. (Each control moves Tab on itself, so the dialog cannot take it.)
    Item {
        id: startGuard
        activeFocusOnTab: true
        Accessible.ignored: true
        onActiveFocusChanged: if (activeFocus) endGuard.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
    }
    Item {
        id: endGuard
        activeFocusOnTab: true
        Accessible.ignored: true
        onActiveFocusChanged: if (activeFocus) startGuard.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }
    // The dialog's own parts are made after these: the end guard goes last.
    Component.onCompleted: {
        endGuard.parent = null
        endGuard.parent = modal
    }
}

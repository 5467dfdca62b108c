import QtQuick
import Quillmere

// The keys of a dialog or a sheet drawn over a page (not a Popup): shown, it takes them
// (onto `firstKey` or the first Tab stop inside it, else its first control), Tab and Shift+Tab go round its own
// controls only, never to the page under its barrier, Escape runs `dismissed`, and
// hidden it gives them back to the control that had them before, when that is still
// shown. The meditation page's dialogs and the settings pages' sheet are made of it.
Item {
    id: modal
    property Item firstKey: null
    property Item keysBefore: null
    signal dismissed()

    function holds(item, outer) {
        for (let at = item; at; at = at.parent) {
            if (at === (outer || modal))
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
            // Its first control (past the start guard) when none is named; the dialog
            // itself when it has none (an item that is no Tab stop holding the keys
            // would send Tab to the window's first control).
            // A named control that is no Tab stop itself (a button drawn round its tap
            // area) gives the keys to its first stop inside.
            let first = firstKey
            if (first && !first.activeFocusOnTab) {
                const inner = first.nextItemInFocusChain(true)
                first = inner && holds(inner, firstKey) ? inner : null
            }
            if (!first)
                first = startGuard.nextItemInFocusChain(true)
            if (first && first !== endGuard && holds(first))
                first.forceActiveFocus(Qt.TabFocusReason)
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

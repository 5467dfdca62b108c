import QtQuick

// The tap of a button inside a modal sheet. A tap handler's default only watches the
// press, and then a tap handler under the sheet (a chip, a card) is given the same tap
// through the modal overlay; this one takes the press for itself (and still lets a list
// it lies in take over a drag). For a button's own item only: on an item with controls
// over it, it would take their presses too (a sheet's background takes its presses with
// a MouseArea instead). Not on a Text (an icon glyph included): a Text takes the left
// button itself and drops the handler's grab, so the tap never comes; a MouseArea
// filling the Text is the button there.
TapHandler {
    gesturePolicy: TapHandler.ReleaseWithinBounds
}

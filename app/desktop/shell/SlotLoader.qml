import QtQuick
import Quillmere

// A place of the desktop frame that another part fills (DesktopSlots): empty, and
// taking no room, while nothing fills it. A place shown only in one of the window's
// modes (the dock, the strip, the bubble) says so with wanted: its view is made the
// first time the place is wanted, and then kept.
Loader {
    property string slotName: ""
    property bool wanted: true
    // Whether the view was made once (it then stays while the place is filled).
    property bool made: false
    readonly property url view: { DesktopSlots.revision; return DesktopSlots.source(slotName) }
    readonly property bool filled: status === Loader.Ready && item !== null
    active: String(view).length > 0 && (wanted || made)
    source: view
    onLoaded: made = true
}

import QtQuick
import Quillmere

// A place of the desktop frame that another part fills (DesktopSlots): empty, and
// taking no room, while nothing fills it.
Loader {
    property string slotName: ""
    readonly property url view: { DesktopSlots.revision; return DesktopSlots.source(slotName) }
    readonly property bool filled: status === Loader.Ready && item !== null
    active: String(view).length > 0
    source: view
}

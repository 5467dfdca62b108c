import QtQuick
import Quillmere

// Where the home's audio series row shows: the row is lent to the newest of these
// places, so a redrawn home keeps its posters without asking the website again.
Item {
    id: slot
    property MusicLibraryScreen screen
    property var section: ({})
    property int sectionIndex: -1
    property Item row: null
    readonly property bool holding: row !== null && row.parent === slot
    implicitHeight: holding ? row.height : 0
    height: implicitHeight

    Component.onCompleted: if (row) row.parent = slot
    Component.onDestruction: if (holding) row.parent = null
}

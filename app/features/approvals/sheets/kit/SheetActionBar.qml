import QtQuick
import Quillmere

// The foot of a review sheet: its controls stacked at their natural height on a
// card-coloured bar with a divider line along its top, 16 above the bottom inset.
Rectangle {
    id: bar
    objectName: "sheetActionBar"

    default property alias controls: stack.data
    property real bottomInset: 0

    width: parent !== null ? parent.width : 360
    implicitHeight: stack.implicitHeight + 12 + SheetKit.actionBarBottom(bottomInset)
    color: SheetKit.withAlpha(SheetKit.card, 0.92)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: SheetKit.divider
    }
    Column {
        id: stack
        objectName: "sheetActionBarStack"
        x: 16
        y: 12
        width: bar.width - 32
        spacing: 8
    }
}

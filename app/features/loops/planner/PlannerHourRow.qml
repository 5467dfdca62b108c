// The rows are delegates and components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// One hour of the day view: the hour ("9 am") on the left, the timed entries of that
// hour on the right. It takes a dragged card that is not done: dropped here, the card
// is due at this hour (keeping its minute when it was due within this hour) and leaves
// its board column. Lit in the accent while a card it takes is held over it.
DropArea {
    id: row
    // The row of the rail's hour model.
    required property int hour
    required property string label
    required property bool current
    required property var entries
    required property PlannerRailModel rail
    required property PlannerDragGhost ghost
    property bool lit: false

    readonly property bool wide: rail.wide

    objectName: "planner_hour_" + hour
    implicitHeight: Math.max(rail.hourRowHeight, tiles.y + tiles.implicitHeight + 5)
    keys: ["card"]
    onEntered: (drag) => {
        drag.accepted = row.rail.canDropOnHour(drag.source.cardId)
        row.lit = drag.accepted
    }
    onExited: row.lit = false
    onDropped: (drop) => {
        row.lit = false
        const cardId = drop.source.cardId
        drop.accept()
        row.rail.dropOnHour(cardId, row.hour)
    }

    Rectangle {
        objectName: "planner_hour_fill"
        anchors.fill: parent
        color: row.lit ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.10)
                       : "transparent"
    }
    Rectangle {
        objectName: "planner_hour_line"
        width: parent.width
        height: row.current ? 1.4 : 0.6
        color: row.current ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.55)
                           : AppTheme.cardBorderColor
    }
    // The hour in a 68 (46) wide box, figures of equal width.
    ActivityTabularCount {
        objectName: "planner_hour_label"
        x: row.wide ? 2 : 10
        y: 7
        text: row.label
        color: row.current ? AppTheme.accentColor : AppTheme.textHint
        pixelSize: row.wide ? 12 : 10.5
        weight: row.current ? Font.Bold : Font.Medium
    }
    Column {
        id: tiles
        x: (row.wide ? 2 : 10) + (row.wide ? 68 : 46)
        // 5 above and below; 8 on the right when narrow.
        y: 5
        width: parent.width - x - (row.wide ? 0 : 8)
        spacing: 4
        Repeater {
            model: row.entries
            delegate: PlannerEntryTile {
                required property var modelData
                width: tiles.width
                entry: modelData
                rail: row.rail
                ghost: row.ghost
            }
        }
    }
}

// The rows are delegates and components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The focused day: its all-day entries under "ALL DAY", then one row per hour from
// 6 am (or the earliest timed entry's hour) to 11 pm. Opens scrolled near the
// current hour.
ListView {
    id: dayView
    required property PlannerRailModel rail
    required property PlannerDragGhost ghost

    objectName: "planner_day_view"
    clip: true
    bottomMargin: rail.wide ? 28 : 24
    boundsBehavior: Flickable.StopAtBounds
    model: rail.hourRows
    Component.onCompleted: {
        contentY = Math.min(rail.openingScroll + headerItem.height,
                            Math.max(0, contentHeight - height))
    }

    header: Column {
        width: dayView.width
        visible: dayView.rail.allDayEntries.length > 0
        height: visible ? implicitHeight : 0
        leftPadding: dayView.rail.wide ? 0 : 10
        rightPadding: dayView.rail.wide ? 0 : 10
        bottomPadding: dayView.rail.wide ? 14 : 6
        spacing: 6
        Text {
            objectName: "planner_all_day"
            text: "ALL DAY"
            textFormat: Text.PlainText
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 0.6
        }
        Repeater {
            model: dayView.rail.allDayEntries
            delegate: PlannerEntryTile {
                required property var modelData
                width: dayView.width - (dayView.rail.wide ? 0 : 20)
                entry: modelData
                rail: dayView.rail
                ghost: dayView.ghost
            }
        }
    }
    delegate: PlannerHourRow {
        required property var modelData
        width: ListView.view.width
        hourRow: modelData
        rail: dayView.rail
        ghost: dayView.ghost
    }
}

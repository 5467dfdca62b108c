// The rows are delegates and components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The focused day: its all-day entries under "ALL DAY", then one row per hour from
// 6 am (or the earliest timed entry's hour) to 11 pm. Opens scrolled near the
// current hour; the rows change in place, so the position stays while cards change.
ListView {
    id: dayView
    required property PlannerRailModel rail
    required property PlannerDragGhost ghost

    objectName: "planner_day_view"
    clip: true
    bottomMargin: rail.wide ? 28 : 24
    boundsBehavior: Flickable.StopAtBounds
    model: rail.hourModel
    // Opens near the current hour once its rows are laid out: (the hour within 6 to 23,
    // minus 7) rows down, within the scroll range. It stops trying once the rows reach
    // that far, or once the person scrolls.
    property bool opened: false
    function openNearNow() {
        if (opened || height <= 0 || count === 0)
            return
        const range = Math.max(0, contentHeight + bottomMargin - height)
        opened = range >= rail.openingScroll
        // After the layout under way, which puts a new list at its start.
        const offset = Math.min(rail.openingScroll, range)
        rail.afterLayout(() => { dayView.contentY = dayView.originY + offset })
    }
    onContentHeightChanged: openNearNow()
    onHeightChanged: openNearNow()
    onCountChanged: openNearNow()
    onMovementStarted: opened = true
    Component.onCompleted: openNearNow()

    header: Column {
        width: dayView.width
        visible: dayView.rail.allDayEntries.length > 0
        height: visible ? implicitHeight : 0
        leftPadding: dayView.rail.wide ? 0 : 10
        rightPadding: dayView.rail.wide ? 0 : 10
        bottomPadding: dayView.rail.wide ? 14 : 6
        spacing: 6
        // The rail's section label, as the month view writes its day.
        Text {
            objectName: "planner_all_day"
            text: "ALL DAY"
            textFormat: Text.PlainText
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Bold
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
        width: ListView.view.width
        rail: dayView.rail
        ghost: dayView.ghost
    }
}

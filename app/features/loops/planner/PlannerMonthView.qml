// The rows are delegates and components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The month of the focused day: the weekday heads (Monday first), the grid on Qt's
// MonthGrid (days outside the month left empty; a month that starts on a Monday has
// MonthGrid's leading week of the month before kept out of sight), one dot per kind of
// entry under each day's number, then the focused day's label and its entries.
Item {
    id: monthView
    required property PlannerRailModel rail
    required property PlannerDragGhost ghost

    objectName: "planner_month"

    Column {
        id: heads
        width: parent.width
        Row {
            objectName: "planner_week_heads"
            width: parent.width
            Repeater {
                model: monthView.rail.weekHeads
                delegate: Text {
                    required property string modelData
                    width: heads.width / 7
                    height: 24
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    font.letterSpacing: 0.6
                }
            }
        }
        Item {
            objectName: "planner_month_grid_frame"
            width: parent.width
            height: monthView.rail.monthRows * monthView.rail.cellHeight
            clip: true
            MonthGrid {
                id: grid
                objectName: "planner_month_grid"
                y: monthView.rail.monthLeadingRow ? -monthView.rail.cellHeight : 0
                width: parent.width
                height: 6 * monthView.rail.cellHeight
                spacing: 0
                padding: 0
                month: monthView.rail.focusedMonthIndex
                year: monthView.rail.focusedYear
                // Weeks begin on Monday.
                // qmllint disable
                locale: Qt.locale("en_GB")
                // qmllint enable
                font.family: AppTheme.fontFamily

                // MonthGrid hands its cells their day through the context only (Qt 6.4's
                // MonthGrid warns for every cell of a bound component), so the cell reads
                // `model` unqualified.
                // qmllint disable unqualified
                delegate: Item {
                    id: cell
                    readonly property bool inMonth: model.month === grid.month
                    readonly property int dayNumber: model.day
                    readonly property bool focusedDay: inMonth && dayNumber === monthView.rail.focusedDayNumber
                    readonly property bool today: inMonth && dayNumber === monthView.rail.todayDayNumber
                    readonly property var kinds: inMonth ? monthView.rail.monthMarks[dayNumber] || [] : []

                    objectName: inMonth ? "planner_day_" + dayNumber : "planner_day_outside"
                    implicitHeight: monthView.rail.cellHeight
                    Rectangle {
                        visible: cell.inMonth && cell.focusedDay
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: 10
                        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
                        border.width: 1
                        border.color: AppTheme.accentColor
                    }
                    Rectangle {
                        id: number
                        visible: cell.inMonth
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: monthView.rail.wide ? 8 : 3
                        width: 24
                        height: 24
                        radius: 12
                        color: cell.today ? AppTheme.accentColor : "transparent"
                        Text {
                            anchors.centerIn: parent
                            text: cell.dayNumber
                            color: cell.today ? "white" : AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: cell.today || cell.focusedDay ? Font.Bold : Font.Medium
                        }
                    }
                    Row {
                        objectName: "planner_marks_" + cell.dayNumber
                        visible: cell.inMonth
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: number.bottom
                        anchors.topMargin: 3
                        spacing: 3
                        Repeater {
                            model: cell.kinds
                            delegate: Rectangle {
                                required property string modelData
                                objectName: "planner_mark_" + modelData
                                width: 5
                                height: 5
                                radius: 2.5
                                color: PlannerKinds.color(modelData)
                            }
                        }
                    }
                }
                onClicked: (date) => {
                    if (date.getMonth() === grid.month)
                        monthView.rail.gotoDay(date.getDate())
                }
            }
        }
        Text {
            objectName: "planner_section_label"
            topPadding: 14
            bottomPadding: 8
            leftPadding: 4
            text: monthView.rail.sectionLabel
            textFormat: Text.PlainText
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Bold
        }
    }
    Text {
        objectName: "planner_empty"
        visible: monthView.rail.dayEntries.length === 0
        anchors.top: heads.bottom
        x: 4
        text: monthView.rail.emptyText
        textFormat: Text.PlainText
        color: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
    ListView {
        objectName: "planner_day_list"
        anchors.top: heads.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        spacing: 6
        // Only the tiles in sight are made (a busy day holds dozens).
        cacheBuffer: 0
        model: monthView.rail.dayEntries
        delegate: PlannerEntryTile {
            required property var modelData
            width: ListView.view.width
            entry: modelData
            rail: monthView.rail
            ghost: monthView.ghost
        }
    }
}

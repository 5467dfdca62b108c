// The rows are delegates and components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The focused week, Monday to Sunday: seven columns of equal width when the rail is
// very wide (today's tinted, "Free" under an empty day's head), else seven rows.
Item {
    id: weekView
    required property PlannerRailModel rail
    required property PlannerDragGhost ghost

    objectName: "planner_week"

    Row {
        objectName: "planner_week_columns"
        visible: weekView.rail.veryWide
        anchors.fill: parent
        Repeater {
            model: weekView.rail.veryWide ? weekView.rail.weekDays : []
            delegate: Rectangle {
                id: column
                required property var modelData
                required property int index
                objectName: "planner_week_column_" + index
                width: weekView.width / 7
                height: weekView.height
                color: modelData.today ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g,
                                                 AppTheme.accentColor.b, 0.04) : "transparent"
                Rectangle {
                    visible: column.index > 0
                    width: 1
                    height: parent.height
                    color: AppTheme.cardBorderColor
                }
                PlannerDayHead {
                    id: columnHead
                    width: parent.width
                    weekDay: column.modelData
                    rail: weekView.rail
                }
                Text {
                    objectName: "planner_free"
                    visible: column.modelData.entries.length === 0
                    anchors.top: columnHead.bottom
                    anchors.topMargin: 6
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Free"
                    textFormat: Text.PlainText
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pointSize: 11.5 * 72 / 96 // 11.5 px
                }
                ListView {
                    anchors.top: columnHead.bottom
                    anchors.topMargin: 4
                    anchors.bottom: parent.bottom
                    x: 6
                    width: parent.width - 12
                    bottomMargin: 12
                    clip: true
                    spacing: 4
                    model: column.modelData.entries
                    delegate: PlannerEntryTile {
                        required property var modelData
                        width: ListView.view.width
                        compact: true
                        entry: modelData
                        rail: weekView.rail
                        ghost: weekView.ghost
                    }
                }
            }
        }
    }

    ListView {
        objectName: "planner_week_rows"
        visible: !weekView.rail.veryWide
        anchors.fill: parent
        anchors.leftMargin: weekView.rail.wide ? 4 : 10
        anchors.rightMargin: weekView.rail.wide ? 4 : 10
        bottomMargin: 16
        clip: true
        model: weekView.rail.veryWide ? [] : weekView.rail.weekDays
        delegate: Item {
            id: weekRow
            required property var modelData
            required property int index
            objectName: "planner_week_row_" + index
            width: ListView.view.width
            height: Math.max(rowHead.implicitHeight, rowTiles.implicitHeight + 2) + 16
            PlannerDayHead {
                id: rowHead
                y: 8
                width: weekView.rail.wide ? 64 : 52
                columnForm: false
                weekDay: weekRow.modelData
                rail: weekView.rail
            }
            Column {
                id: rowTiles
                x: rowHead.width + 8
                y: 10
                width: parent.width - x
                spacing: 4
                Repeater {
                    model: weekRow.modelData.entries
                    delegate: PlannerEntryTile {
                        required property var modelData
                        width: rowTiles.width
                        compact: true
                        entry: modelData
                        rail: weekView.rail
                        ghost: weekView.ghost
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: AppTheme.cardBorderColor
            }
        }
    }
}

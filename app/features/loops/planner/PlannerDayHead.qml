import QtQuick
import Quillmere

// A day's head in the week view: the weekday ("MON") over the day of the month in a
// 30-pixel circle, filled in the accent for today. A tap opens the day in the day view.
Item {
    id: head
    required property var weekDay
    required property PlannerRailModel rail
    property bool columnForm: true

    objectName: "planner_head_" + weekDay.date
    implicitWidth: 40
    implicitHeight: body.implicitHeight + (columnForm ? 16 : 4)
    Column {
        id: body
        x: head.columnForm ? (head.width - width) / 2 : 2
        y: head.columnForm ? 8 : 2
        spacing: 3
        Text {
            anchors.horizontalCenter: head.columnForm ? parent.horizontalCenter : undefined
            text: head.weekDay.weekday
            textFormat: Text.PlainText
            color: head.weekDay.today ? AppTheme.accentColor : AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pointSize: 10.5 * 72 / 96 // 10.5 px
            font.weight: Font.Bold
            font.letterSpacing: 0.8
        }
        Rectangle {
            objectName: "planner_head_circle"
            anchors.horizontalCenter: head.columnForm ? parent.horizontalCenter : undefined
            width: 30
            height: 30
            radius: 15
            color: head.weekDay.today ? AppTheme.accentColor : "transparent"
            ActivityTabularCount {
                objectName: "planner_head_number"
                anchors.centerIn: parent
                text: head.weekDay.number
                color: head.weekDay.today ? "white" : head.weekDay.past ? AppTheme.textSecondary : AppTheme.textPrimary
                pixelSize: 15
                weight: Font.DemiBold
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: head.rail.gotoDate(head.weekDay.date, true)
    }
}

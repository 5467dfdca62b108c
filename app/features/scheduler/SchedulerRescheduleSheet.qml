import QtQuick
import QtQuick.Controls
import Quillmere

// Moves a post: a day from today to 60 days ahead (stepped, or picked on a month) and
// an hour and minute, starting on the post's own time (an hour from now without one,
// the nearest allowed day when its time lies outside the range).
Item {
    id: sheet
    objectName: "schedulerReschedule"

    property ScheduledPostsController controller
    property var tones: ({})
    property string draftId: ""
    property date day: new Date()

    visible: false
    z: 10

    function openFor(id) {
        draftId = id
        const start = controller.rescheduleStartFor(id)
        day = new Date(start.getFullYear(), start.getMonth(), start.getDate())
        visible = true
        hours.turnTo(start.getHours())
        minutes.turnTo(start.getMinutes())
    }
    function shiftDay(delta) {
        const next = new Date(day.getFullYear(), day.getMonth(), day.getDate() + delta)
        const first = controller.rescheduleFirstDay()
        const last = controller.rescheduleLastDay()
        if (next < new Date(first.getFullYear(), first.getMonth(), first.getDate()) ||
                next > new Date(last.getFullYear(), last.getMonth(), last.getDate()))
            return
        day = next
    }
    function isoOf(d) {
        return Qt.formatDate(d, "yyyy-MM-dd")
    }
    // The month picker, from today to 60 days ahead, on the day chosen so far.
    function pickDay() {
        dayPicker.first = isoOf(controller.rescheduleFirstDay())
        dayPicker.last = isoOf(controller.rescheduleLastDay())
        dayPicker.start = isoOf(day)
        dayPicker.open()
    }
    function confirm() {
        const when = new Date(day.getFullYear(), day.getMonth(), day.getDate(), hours.currentIndex, minutes.currentIndex, 0)
        visible = false
        controller.reschedule(draftId, when)
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea { anchors.fill: parent; onClicked: sheet.visible = false }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: Math.min(form.implicitHeight + 40, parent.height * 0.88)
        radius: 20
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.dividerColor
        MouseArea { anchors.fill: parent }
        Column {
            id: form
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 16
            Text { text: "Reschedule"; font.family: AppTheme.fontFamily; font.pixelSize: 17; font.weight: Font.DemiBold; color: sheet.tones.ink }
            Row {
                spacing: 16
                Text {
                    objectName: "rescheduleEarlier"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf053"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: sheet.tones.violet
                    MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: sheet.shiftDay(-1) }
                }
                Rectangle {
                    objectName: "rescheduleDay"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 200
                    height: 36
                    radius: 10
                    color: AppTheme.cardColorElevated
                    border.width: 1
                    border.color: AppTheme.dividerColor
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\uf133"; font.family: AppTheme.iconFontFamily; font.pixelSize: 13; color: sheet.tones.violet
                        }
                        Text {
                            objectName: "rescheduleDayText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: Qt.formatDate(sheet.day, "ddd, MMM d, yyyy")
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            color: sheet.tones.ink
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: sheet.pickDay() }
                }
                Text {
                    objectName: "rescheduleLater"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf054"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: sheet.tones.violet
                    MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: sheet.shiftDay(1) }
                }
            }
            Row {
                spacing: 8
                SchedulerTimeWheel { id: hours; objectName: "rescheduleHour"; model: 24; ink: sheet.tones.ink }
                Text { anchors.verticalCenter: parent.verticalCenter; text: ":"; font.family: AppTheme.fontFamily; font.pixelSize: 20; color: sheet.tones.ink }
                SchedulerTimeWheel { id: minutes; objectName: "rescheduleMinute"; model: 60; ink: sheet.tones.ink }
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                SchedulerActionButton {
                    objectName: "rescheduleCancel"
                    width: 100
                    label: "Cancel"
                    from: AppTheme.cardColorElevated
                    to: AppTheme.cardColor
                    ink: sheet.tones.ink
                    onTapped: sheet.visible = false
                }
                SchedulerActionButton {
                    objectName: "rescheduleConfirm"
                    width: 120
                    icon: "\uf017"
                    label: "Reschedule"
                    ink: "white"
                    onTapped: sheet.confirm()
                }
            }
        }
    }

    SchedulerDatePicker {
        id: dayPicker
        objectName: "rescheduleDatePicker"
        parent: sheet
        accent: sheet.tones.violet
        onPicked: (iso) => sheet.day = new Date(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10)))
    }
}

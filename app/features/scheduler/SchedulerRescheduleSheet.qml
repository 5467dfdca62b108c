import QtQuick
import QtQuick.Controls
import Quillmere

// Moves a post in two steps: the date picker (today to 60 days ahead, opening on the
// post's own day, or an hour from now without one), then the time picker on the post's
// hour and minute. Closing either picker drops the move without a word; so does a
// picked day whose post has meanwhile left the day's list.
Item {
    id: sheet
    objectName: "schedulerReschedule"

    property ScheduledPostsController controller
    property var tones: ({})
    property string draftId: ""
    property date start: new Date()
    property date day: new Date()

    function isoOf(d) {
        return Qt.formatDate(d, "yyyy-MM-dd")
    }
    function openFor(id) {
        draftId = id
        start = controller.rescheduleStartFor(id)
        dayPicker.first = isoOf(controller.rescheduleFirstDay())
        dayPicker.last = isoOf(controller.rescheduleLastDay())
        dayPicker.start = isoOf(start)
        timePicker.close()
        dayPicker.open()
    }
    // Whether the post's card is still in the day's list.
    function cardShown(id) {
        const posts = controller.selectedDayPosts
        for (let i = 0; i < posts.length; ++i)
            if (posts[i].draftId === id)
                return true
        return false
    }
    function dayPicked(iso) {
        day = new Date(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10)))
        if (!cardShown(draftId))
            return
        timePicker.open()
        hours.turnTo(start.getHours())
        minutes.turnTo(start.getMinutes())
    }
    function confirm() {
        const when = new Date(day.getFullYear(), day.getMonth(), day.getDate(), hours.currentIndex, minutes.currentIndex, 0)
        timePicker.close()
        controller.reschedule(draftId, when)
    }

    SchedulerDatePicker {
        id: dayPicker
        objectName: "rescheduleDatePicker"
        parent: sheet
        accent: sheet.tones.violet
        onPicked: (iso) => sheet.dayPicked(iso)
    }

    Popup {
        id: timePicker
        objectName: "rescheduleTimePicker"
        parent: sheet
        modal: true
        focus: true
        padding: 20
        anchors.centerIn: parent
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
        background: Rectangle {
            radius: 14
            color: AppTheme.sheetBackground
            border.width: 1
            border.color: AppTheme.dividerColor
        }
        // A screen reader meets a dialog named by the day; Tab goes hour, minute, the buttons.
        Column {
            spacing: 16
            Accessible.role: Accessible.Dialog
            Accessible.name: "Time for " + Qt.formatDate(sheet.day, "ddd, MMM d, yyyy")
            Text {
                objectName: "rescheduleTimeDay"
                text: Qt.formatDate(sheet.day, "ddd, MMM d, yyyy")
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: sheet.tones.ink
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                SchedulerTimeWheel { id: hours; objectName: "rescheduleHour"; label: "Hour"; model: 24; ink: sheet.tones.ink }
                Text { anchors.verticalCenter: parent.verticalCenter; text: ":"; font.family: AppTheme.fontFamily; font.pixelSize: 20; color: sheet.tones.ink }
                SchedulerTimeWheel { id: minutes; objectName: "rescheduleMinute"; label: "Minute"; model: 60; ink: sheet.tones.ink }
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                SchedulerActionButton {
                    objectName: "rescheduleCancel"
                    width: 90
                    label: "Cancel"
                    from: AppTheme.cardColorElevated
                    to: AppTheme.cardColor
                    ink: sheet.tones.ink
                    onTapped: timePicker.close()
                }
                SchedulerActionButton {
                    objectName: "rescheduleConfirm"
                    width: 90
                    label: "OK"
                    ink: "white"
                    onTapped: sheet.confirm()
                }
            }
        }
    }
}

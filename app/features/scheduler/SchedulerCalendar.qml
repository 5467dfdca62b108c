pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The month of the posting calendar: the month's name between two page chevrons,
// the weekday names from Monday, and the days with today's ring, the selected day's
// violet disc and up to three markers. Days outside 2024-2030 cannot be chosen.
Rectangle {
    id: calendar
    objectName: "schedulerCalendar"

    property ScheduledPostsController controller
    property var tones: ({})
    // Off while something covers the month.
    property bool swipeEnabled: true

    implicitHeight: content.implicitHeight + 24
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.dividerColor

    // A sideways swipe over the month pages like the chevrons: towards the left to the
    // next month, towards the right to the one before.
    DragHandler {
        id: swipe
        objectName: "schedulerSwipe"
        enabled: calendar.swipeEnabled
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        // How far this drag went across (the handler's own translations count on
        // from the drags before it).
        property real dx: 0
        onActiveTranslationChanged: if (active) dx = activeTranslation.x
        onActiveChanged: {
            if (active) {
                dx = 0
                return
            }
            if (dx <= -48)
                calendar.controller.pageMonth(1)
            else if (dx >= 48)
                calendar.controller.pageMonth(-1)
        }
    }

    Column {
        id: content
        x: 12
        y: 12
        width: calendar.width - 24
        spacing: 8

        Item {
            width: parent.width
            height: 32
            Text {
                objectName: "schedulerPrevMonth"
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                opacity: calendar.controller.canPagePrevious ? 1 : 0.3
                text: "\uf053"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 14
                color: calendar.tones.muted
                QmTapArea { anchors.fill: parent; anchors.margins: -10; name: "Previous month"; ringColor: AppTheme.accentColor; ringRadius: height / 2; onTapped: calendar.controller.pageMonth(-1) }
            }
            Text {
                objectName: "schedulerMonthTitle"
                anchors.centerIn: parent
                text: calendar.controller.monthTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: calendar.tones.ink
            }
            Text {
                objectName: "schedulerNextMonth"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                opacity: calendar.controller.canPageNext ? 1 : 0.3
                text: "\uf054"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 14
                color: calendar.tones.muted
                QmTapArea { anchors.fill: parent; anchors.margins: -10; name: "Next month"; ringColor: AppTheme.accentColor; ringRadius: height / 2; onTapped: calendar.controller.pageMonth(1) }
            }
        }
        Row {
            Repeater {
                model: calendar.controller.weekdayNames
                delegate: Text {
                    required property string modelData
                    required property int index
                    width: content.width / 7
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: calendar.tones.subtle
                    opacity: index >= 5 ? 0.6 : 1
                }
            }
        }
        Grid {
            columns: 7
            Repeater {
                id: days
                // The cells stay when the month's rows or the selection change; only
                // another number of weeks makes them again.
                model: calendar.controller.cellCount
                delegate: Item {
                    id: cell
                    required property int index
                    readonly property var modelData: calendar.controller.cellsRevision, calendar.controller.cellAt(index)
                    readonly property bool isDay: modelData.day > 0
                    readonly property var markers: isDay ? modelData.markers : []
                    objectName: isDay ? "schedulerDay_" + modelData.day : "schedulerBlank"
                    readonly property bool selectable: isDay && modelData.enabled
                    readonly property Item tap: dayTap
                    Rectangle {
                        objectName: "schedulerDayFocusRing"
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -5
                        width: 36
                        height: 36
                        radius: 18
                        color: "transparent"
                        border.width: 2
                        border.color: AppTheme.accentColor
                        visible: dayTap.activeFocus
                    }
                    width: content.width / 7
                    height: 48
                    Rectangle {
                        objectName: "schedulerToday"
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -5
                        width: 32
                        height: 32
                        radius: 16
                        visible: cell.isDay && cell.modelData.enabled && cell.modelData.today && !cell.modelData.selected
                        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.25)
                    }
                    Rectangle {
                        objectName: "schedulerSelected"
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -5
                        width: 32
                        height: 32
                        radius: 16
                        visible: cell.isDay && cell.modelData.enabled && cell.modelData.selected
                        gradient: Gradient {
                            GradientStop { position: 0; color: "#8B7CF6" }
                            GradientStop { position: 1; color: "#9D8DF7" }
                        }
                    }
                    Text {
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -5
                        visible: cell.isDay
                        text: cell.isDay ? cell.modelData.day : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.bold: cell.isDay && cell.modelData.enabled && (cell.modelData.selected || cell.modelData.today)
                        color: !cell.isDay || !cell.modelData.enabled ? AppTheme.textHint
                               : (cell.modelData.selected || cell.modelData.today) ? calendar.tones.ink : calendar.tones.muted
                        opacity: cell.isDay && cell.modelData.enabled ? (cell.modelData.weekend && !cell.modelData.selected && !cell.modelData.today ? 0.6 : 1) : 0.35
                    }
                    // At most three markers a day: three dots that show what the day's
                    // markers say, whatever the number of posts behind them.
                    Row {
                        objectName: "schedulerMarkers"
                        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 4 }
                        visible: cell.isDay
                        Repeater {
                            model: 3
                            delegate: Item {
                                id: dot
                                required property int index
                                readonly property var marker: index < cell.markers.length ? cell.markers[index] : null
                                readonly property string tone: marker ? marker.tone : ""
                                objectName: marker ? "schedulerMarker_" + marker.key : ""
                                visible: marker !== null
                                width: 8
                                height: 6
                                Rectangle { x: 1; width: 6; height: 6; radius: 3; color: dot.tone.length > 0 ? calendar.tones[dot.tone] : "transparent" }
                            }
                        }
                    }
                    // A day a screen reader names and the keys reach and choose; its ring
                    // is the round one above.
                    QmTapArea {
                        id: dayTap
                        objectName: "schedulerDayTap"
                        anchors.fill: parent
                        // A blank or out-of-range day is no control at all, not a nameless button.
                        visible: cell.selectable
                        name: cell.selectable ? calendar.controller.monthTitle.replace(/ .*/, "") + " " + cell.modelData.day : ""
                        ringColor: "transparent"
                        onTapped: calendar.controller.selectDay(cell.modelData.date)
                        // The arrows go to the day beside, above or below (a week away).
                        Keys.onPressed: (event) => {
                            const step = event.key === Qt.Key_Left ? -1 : event.key === Qt.Key_Right ? 1
                                       : event.key === Qt.Key_Up ? -7 : event.key === Qt.Key_Down ? 7 : 0
                            if (step === 0)
                                return
                            event.accepted = true
                            const next = days.itemAt(cell.index + step)
                            if (next && next.selectable)
                                next.tap.forceActiveFocus(Qt.TabFocusReason)
                        }
                    }
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "By when?": ready-made due times as chips, a date and a time of one's own (a month
// grid and hour and minute wheels), the sentence that says when the reminder rings,
// and "Add to list", which gives the pick's body to `picked`. Cancel, a click beside
// the dialog and Escape give nothing.
Popup {
    id: sheet
    objectName: "moveWhenSheet"
    property string moveText: ""
    property string moveId: ""
    signal picked(string moveId, var body)

    readonly property color accent: QmDt.accent
    function show(id, text, hint) {
        moveId = id
        moveText = text
        when.open(hint || "")
        dateGrid.visible = false
        timeWheels.visible = false
        open()
    }

    MoveWhenSheetModel { id: when }

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 40)
    padding: 20
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle { radius: 18; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }
    onOpened: when.refresh()

    Column {
        width: sheet.availableWidth
        spacing: 12
        QmDtText { textStyle: "title"; font.pixelSize: 17; text: "By when?" }
        QmDtText {
            width: parent.width
            textStyle: "label"
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: sheet.moveText
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: when.choices
                delegate: QmHoverable {
                    id: chip
                    required property string modelData
                    readonly property bool chosen: when.chip === modelData
                    objectName: "moveWhenChip_" + modelData
                    width: chipRow.implicitWidth + 20
                    height: 28
                    radius: 14
                    accessibleName: modelData
                    onTapped: when.chooseChip(modelData)
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: chip.chosen ? Qt.rgba(sheet.accent.r, sheet.accent.g, sheet.accent.b, QmDt.light ? 0.14 : 0.22) : "transparent"
                        border.width: 1
                        border.color: chip.chosen ? Qt.rgba(sheet.accent.r, sheet.accent.g, sheet.accent.b, 0.55) : QmDt.borderStrong
                    }
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 5
                        QmFaIcon { visible: chip.chosen; anchors.verticalCenter: parent.verticalCenter; text: "\uf00c"; size: 11; color: AppTheme.accentInk }
                        QmDtText { lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; textStyle: "label"; text: chip.modelData }
                    }
                }
            }
        }
        Row {
            width: parent.width
            spacing: 8
            QmGhostButton {
                objectName: "moveWhenDate"
                width: (parent.width - 8) / 2
                icon: "\uf133"
                label: when.dateLabel
                onTapped: { dateGrid.month = when.initialDay; dateGrid.visible = !dateGrid.visible; timeWheels.visible = false }
            }
            QmGhostButton {
                objectName: "moveWhenTime"
                width: (parent.width - 8) / 2
                icon: "\uf017"
                label: when.timeLabel
                onTapped: { hours.currentIndex = when.pickHour; minutes.currentIndex = Math.floor(when.pickMinute / 5); timeWheels.visible = !timeWheels.visible; dateGrid.visible = false }
            }
        }
        // The date picker: one month at a time, today to a year from today.
        Column {
            id: dateGrid
            objectName: "moveWhenDateGrid"
            visible: false
            width: parent.width
            spacing: 6
            property date month: new Date()
            readonly property int year: month.getFullYear()
            readonly property int monthIndex: month.getMonth()
            function shift(by) { month = new Date(year, monthIndex + by, 1) }
            Item {
                width: parent.width
                height: 28
                QmIconButton { anchors.left: parent.left; icon: "\uf053"; size: 28; onTapped: dateGrid.shift(-1) }
                QmDtText {
                    lineHeight: 1
                    anchors.centerIn: parent
                    textStyle: "bodyStrong"
                    text: Qt.locale().standaloneMonthName(dateGrid.monthIndex) + " " + dateGrid.year
                }
                QmIconButton { anchors.right: parent.right; icon: "\uf054"; size: 28; onTapped: dateGrid.shift(1) }
            }
            Grid {
                id: dayGrid
                columns: 7
                spacing: 2
                readonly property real cell: (dateGrid.width - 12) / 7
                Repeater {
                    model: 42
                    delegate: QmHoverable {
                        id: dayCell
                        required property int index
                        readonly property int lead: (new Date(dateGrid.year, dateGrid.monthIndex, 1).getDay() + 6) % 7
                        readonly property date day: new Date(dateGrid.year, dateGrid.monthIndex, dayCell.index - dayCell.lead + 1)
                        readonly property bool inMonth: dayCell.day.getMonth() === dateGrid.monthIndex
                        readonly property bool allowed: {
                            const first = when.firstDay
                            const last = when.lastDay
                            const d = new Date(dayCell.day.getFullYear(), dayCell.day.getMonth(), dayCell.day.getDate())
                            return d >= new Date(first.getFullYear(), first.getMonth(), first.getDate())
                                && d <= new Date(last.getFullYear(), last.getMonth(), last.getDate())
                        }
                        objectName: inMonth ? "moveWhenDay_" + dayCell.day.getDate() : ""
                        width: dayGrid.cell
                        height: 26
                        enabled: inMonth && allowed
                        selected: dayCell.inMonth && when.pickDay.getFullYear() === dayCell.day.getFullYear()
                                  && when.pickDay.getMonth() === dayCell.day.getMonth() && when.pickDay.getDate() === dayCell.day.getDate()
                        accessibleName: inMonth ? dayCell.day.toDateString() : ""
                        onTapped: { when.chooseDay(dayCell.day); dateGrid.visible = false }
                        QmDtText {
                            lineHeight: 1
                            anchors.centerIn: parent
                            visible: dayCell.inMonth
                            textStyle: "label"
                            color: dayCell.enabled ? QmDt.textPrimary : QmDt.textTertiary
                            text: dayCell.day.getDate()
                        }
                    }
                }
            }
        }
        // The time picker: hours and five-minute steps.
        Row {
            id: timeWheels
            objectName: "moveWhenTimeWheels"
            visible: false
            spacing: 12
            anchors.horizontalCenter: parent.horizontalCenter
            QmWheel { id: hours; objectName: "moveWhenHours"; label: "Hour"; model: 24; visibleItemCount: 3; height: 90; width: 50
                delegate: QmDtText { required property int modelData; lineHeight: 1; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; text: (modelData < 10 ? "0" : "") + modelData } }
            QmWheel { id: minutes; objectName: "moveWhenMinutes"; label: "Minute"; valueText: (currentIndex < 2 ? "0" : "") + currentIndex * 5; model: 12; visibleItemCount: 3; height: 90; width: 50
                delegate: QmDtText { required property int modelData; lineHeight: 1; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; text: (modelData < 2 ? "0" : "") + modelData * 5 } }
            QmButton { anchors.verticalCenter: parent.verticalCenter; label: "Set"; onTapped: { when.chooseTime(hours.currentIndex, minutes.currentIndex * 5); timeWheels.visible = false } }
        }
        QmDtText {
            objectName: "move_when_summary"
            width: parent.width
            textStyle: "label"
            font.pixelSize: 13
            font.weight: 500
            color: when.passed ? (QmDt.light ? "#C0392B" : "#F87171") : QmDt.textSecondary
            text: when.summary
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            QmGhostButton { objectName: "moveWhenCancel"; label: "Cancel"; onTapped: sheet.close() }
            QmButton {
                objectName: "move_when_add"
                label: "Add to list"
                hasAction: !when.passed
                onTapped: { const body = when.body(); if (Object.keys(body).length > 0) { sheet.close(); sheet.picked(sheet.moveId, body) } }
            }
        }
    }
}

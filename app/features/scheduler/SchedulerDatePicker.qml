import QtQuick
import QtQuick.Controls
import Quillmere

// A month at a time on Qt's MonthGrid, from `first` to `last` ("yyyy-MM-dd"), opening
// on `start`; a tap on an offered day hands it over and closes the picker.
Popup {
    id: picker
    objectName: "schedulerDatePicker"

    property string first: ""
    property string last: ""
    property string start: ""
    property color accent: "#8B7CF6"
    // The month shown, as year * 12 + month - 1.
    property int shownMonth: 0
    signal picked(string day)

    readonly property int firstMonth: Number(first.slice(0, 4)) * 12 + Number(first.slice(5, 7)) - 1
    readonly property int lastMonth: Number(last.slice(0, 4)) * 12 + Number(last.slice(5, 7)) - 1

    function iso(year, month, day) {
        return String(year).padStart(4, "0") + "-" + String(month + 1).padStart(2, "0") + "-" + String(day).padStart(2, "0")
    }

    modal: true
    focus: true
    padding: 16
    width: 320
    anchors.centerIn: parent
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    onAboutToShow: shownMonth = Number(start.slice(0, 4)) * 12 + Number(start.slice(5, 7)) - 1

    background: Rectangle {
        radius: 14
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.dividerColor
    }

    Column {
        width: parent.width
        spacing: 8
        Item {
            width: parent.width
            height: 36
            Text {
                objectName: "schedulerPickerPrevious"
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                opacity: picker.shownMonth > picker.firstMonth ? 1 : 0.3
                text: "\uf053"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 14
                color: picker.accent
                QmTapArea { anchors.fill: parent; anchors.margins: -10; name: "Previous month"; ringColor: AppTheme.accentColor; ringRadius: height / 2; onTapped: if (picker.shownMonth > picker.firstMonth) picker.shownMonth -= 1 }
            }
            Text {
                objectName: "schedulerPickerMonth"
                anchors.centerIn: parent
                text: grid.title
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "schedulerPickerNext"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                opacity: picker.shownMonth < picker.lastMonth ? 1 : 0.3
                text: "\uf054"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 14
                color: picker.accent
                QmTapArea { anchors.fill: parent; anchors.margins: -10; name: "Next month"; ringColor: AppTheme.accentColor; ringRadius: height / 2; onTapped: if (picker.shownMonth < picker.lastMonth) picker.shownMonth += 1 }
            }
        }
        MonthGrid {
            id: grid
            width: parent.width
            month: picker.shownMonth % 12
            year: Math.floor(picker.shownMonth / 12)
            font.family: AppTheme.fontFamily
            // MonthGrid hands its cells their day through the context only (Qt 6.4's
            // MonthGrid warns for every cell of a bound component), so this file is not
            // bound and the cell reads `model` unqualified.
            // qmllint disable unqualified
            delegate: Rectangle {
                id: cell
                readonly property string day: picker.iso(model.year, model.month, model.day)
                readonly property bool inMonth: model.month === grid.month
                readonly property bool pickable: inMonth && day >= picker.first && day <= picker.last
                readonly property bool chosen: day === picker.start
                objectName: inMonth ? "schedulerPickerDay_" + model.day : "schedulerPickerOtherDay"
                // A day a screen reader names ("2026-03-24") and the keys reach and choose.
                function choose() {
                    picker.picked(cell.day)
                    picker.close()
                }
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: chosen ? picker.accent : "transparent"
                opacity: pickable ? 1 : 0.25
                Text {
                    anchors.centerIn: parent
                    text: model.day
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: cell.chosen ? Font.Bold : Font.Normal
                    color: cell.chosen ? "white" : AppTheme.textPrimary
                }
                QmTapArea {
                    objectName: "schedulerPickerDayTap"
                    anchors.fill: parent
                    // A day that may not be picked is no control at all, not a nameless button.
                    visible: cell.pickable
                    name: cell.day
                    ringColor: AppTheme.accentColor
                    ringRadius: cell.radius
                    onTapped: cell.choose()
                }
            }
            // qmllint enable unqualified
        }
    }
}

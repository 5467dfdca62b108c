import QtQuick
import QtQuick.Controls
import Quillmere

// The editor's date picker: one month at a time on Qt's MonthGrid, opening on the
// editor's picker date, with the months the editor offers. A tap on an offered day
// hands it to the editor and closes the picker.
Popup {
    id: picker

    required property LoopEditorModel editor
    // The month shown, as year * 12 + month - 1.
    property int shownMonth: 0

    modal: true
    focus: true
    padding: 16
    width: 320
    anchors.centerIn: parent
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.2) }
    onAboutToShow: shownMonth = editor.pickerYear * 12 + editor.pickerMonth - 1

    background: Rectangle {
        radius: 14
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.cardBorderColor
    }

    Column {
        width: parent.width
        spacing: 8

        Item {
            width: parent.width
            height: 36

            ActivityButton {
                objectName: "loopDatePickerPrevious"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                kind: "text"
                icon: "\uf053"
                buttonHeight: 36
                action: picker.shownMonth > picker.editor.firstPickerMonth ? function() { picker.shownMonth -= 1 } : null
                Accessible.name: "Previous month"
            }
            Text {
                objectName: "loopDatePickerMonth"
                anchors.centerIn: parent
                text: grid.title
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            ActivityButton {
                objectName: "loopDatePickerNext"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: "text"
                icon: "\uf054"
                buttonHeight: 36
                action: picker.shownMonth < picker.editor.lastPickerMonth ? function() { picker.shownMonth += 1 } : null
                Accessible.name: "Next month"
            }
        }

        DayOfWeekRow {
            width: parent.width
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            delegate: Text {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.textHint
            }
        }

        MonthGrid {
            id: grid
            objectName: "loopDatePickerGrid"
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
                readonly property int day: model.day
                readonly property int month: model.month
                readonly property int year: model.year
                readonly property bool today: model.today
                readonly property bool inMonth: month === grid.month
                readonly property bool pickable: picker.editor.datePickable(year, month + 1, day)
                readonly property bool chosen: picker.editor.hasDue && year === picker.editor.pickerYear
                                               && month + 1 === picker.editor.pickerMonth
                                               && day === picker.editor.pickerDay

                objectName: inMonth ? "loopDatePickerDay_" + day : "loopDatePickerOtherDay"
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: chosen ? AppTheme.accentColor : "transparent"
                border.width: today && !chosen ? 1 : 0
                border.color: AppTheme.accentColor
                opacity: pickable ? (inMonth ? 1 : 0.45) : 0.25

                Text {
                    anchors.centerIn: parent
                    text: cell.day
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: cell.chosen ? Font.Bold : Font.Normal
                    color: cell.chosen ? "white" : AppTheme.textPrimary
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: cell.pickable
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        picker.editor.pickDate(cell.year, cell.month + 1, cell.day)
                        picker.close()
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}

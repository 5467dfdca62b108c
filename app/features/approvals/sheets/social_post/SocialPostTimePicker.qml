import QtQuick
import Quillmere

// Picking the time of a post draft: a day (from today up to a year ahead) and a time
// of day in quarter hours, then "Set time"; a moment less than a minute ahead is
// refused by the sheet.
Rectangle {
    id: picker

    property SocialPostApprovalSheetModel controller: null

    implicitHeight: column.implicitHeight + 24
    height: implicitHeight
    radius: 14
    color: SheetKit.card
    border.width: 1
    border.color: SheetKit.divider

    Column {
        id: column
        x: 12
        y: 12
        width: picker.width - 24
        spacing: 10

        Item {
            width: parent.width
            height: 30
            SocialPostTextButton {
                objectName: "review_picker_day_back"
                anchors.left: parent.left
                label: "\u2039"
                tint: SheetKit.accent
                onClicked: picker.controller.shiftPickerDay(-1)
            }
            Text {
                objectName: "review_picker_day"
                anchors.centerIn: parent
                text: picker.controller !== null ? picker.controller.pickerDayText : ""
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            SocialPostTextButton {
                objectName: "review_picker_day_next"
                anchors.right: parent.right
                label: "\u203a"
                tint: SheetKit.accent
                onClicked: picker.controller.shiftPickerDay(1)
            }
        }
        Item {
            width: parent.width
            height: 30
            SocialPostTextButton {
                objectName: "review_picker_earlier"
                anchors.left: parent.left
                label: "−15 min"
                tint: SheetKit.accent
                onClicked: picker.controller.shiftPickerMinutes(-15)
            }
            Text {
                objectName: "review_picker_time"
                anchors.centerIn: parent
                text: picker.controller !== null ? picker.controller.pickerTimeText : ""
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            SocialPostTextButton {
                objectName: "review_picker_later"
                anchors.right: parent.right
                label: "+15 min"
                tint: SheetKit.accent
                onClicked: picker.controller.shiftPickerMinutes(15)
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 16
            SocialPostTextButton {
                objectName: "review_picker_cancel"
                label: "Cancel"
                onClicked: picker.controller.cancelPick()
            }
            SocialPostTextButton {
                objectName: "review_picker_set"
                label: "Set time"
                tint: SheetKit.accent
                onClicked: picker.controller.confirmPick()
            }
        }
    }
}

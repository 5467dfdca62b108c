pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The editor's time picker: hour, minute and AM/PM wheels opening on the editor's
// picker time; "Set" hands the time to the editor.
Popup {
    id: picker

    required property LoopEditorModel editor

    modal: true
    focus: true
    padding: 16
    width: 300
    anchors.centerIn: parent
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.2) }
    onAboutToShow: {
        hours.currentIndex = editor.pickerHour12 - 1
        minutes.currentIndex = editor.pickerMinute
        half.currentIndex = editor.pickerPm ? 1 : 0
    }

    background: Rectangle {
        radius: 14
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.cardBorderColor
    }

    component Wheel: QmWheel {
        id: wheel
        width: 72
        height: 150
        visibleItemCount: 3
        font.family: AppTheme.fontFamily
        font.pixelSize: 20
        delegate: Component {
            Text {
                required property var modelData
                required property int index
                text: modelData
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font: wheel.font
                color: AppTheme.textPrimary
                opacity: 1.0 - Math.abs(Tumbler.displacement) / (wheel.visibleItemCount / 2)
            }
        }
    }

    Column {
        width: parent.width
        spacing: 12

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            Wheel {
                id: hours
                objectName: "loopTimePickerHours"
                label: "Hour"
                model: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
            }
            Wheel {
                id: minutes
                objectName: "loopTimePickerMinutes"
                label: "Minute"
                model: 60
                delegate: Component {
                    Text {
                        required property int index
                        text: (index < 10 ? "0" : "") + index
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font: minutes.font
                        color: AppTheme.textPrimary
                        opacity: 1.0 - Math.abs(Tumbler.displacement) / (minutes.visibleItemCount / 2)
                    }
                }
            }
            Wheel {
                id: half
                objectName: "loopTimePickerHalf"
                label: "AM or PM"
                wrap: false
                model: ["AM", "PM"]
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 8

            ActivityButton {
                objectName: "loopTimePickerCancel"
                kind: "secondary"
                label: "Cancel"
                action: function() { picker.close() }
            }
            ActivityButton {
                objectName: "loopTimePickerSet"
                kind: "primary"
                label: "Set"
                action: function() {
                    picker.editor.pickTime(hours.currentIndex + 1, minutes.currentIndex, half.currentIndex === 1)
                    picker.close()
                }
            }
        }
    }
}

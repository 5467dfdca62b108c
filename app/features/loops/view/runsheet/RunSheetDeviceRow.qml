import QtQuick
import QtQuick.Layouts
import Quillmere

// Where the run works: the device's name, "Watch live" when its screen can be watched,
// else "Refresh" (not for a browser tab), and what that means in a quiet box.
Rectangle {
    id: device
    required property var info
    required property AgentRunSheetModel sheet

    objectName: "run_sheet_device"
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: AppTheme.cardColor

    readonly property color watchFill: AppTheme.colorThemeName === "rosePink" ? "#9F5A75"
                                       : AppTheme.colorThemeName === "warmAmber" ? "#946834" : "#3874A3"

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: device.width - 24
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            RunSheetGlyph {
                text: device.info.browserTab ? "\uf0ac" : "\uf390"
                size: 14
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "run_sheet_device_name"
                Layout.fillWidth: true
                text: "Running on: " + device.info.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "run_sheet_watch_live"
                visible: device.info.watch
                implicitWidth: watchRow.implicitWidth + 24
                implicitHeight: 40
                radius: 10
                color: device.watchFill
                Row {
                    id: watchRow
                    anchors.centerIn: parent
                    spacing: 6
                    RunSheetGlyph { text: "\uf04b"; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Watch live"
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: device.sheet.watchLive()
                }
            }
            ActivityButton {
                objectName: "run_sheet_refresh"
                visible: device.info.refresh
                kind: "text"
                buttonHeight: 36
                label: "Refresh"
                action: function() { device.sheet.refreshRoster() }
            }
        }
        RunSheetQuiet {
            objectName: "run_sheet_device_notice"
            Layout.fillWidth: true
            text: device.info.notice
        }
    }
}

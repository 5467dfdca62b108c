import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The settings card of the program's own update: the icon, "Quillmere app", what
// updating means here, and one row with a status dot, where the update stands and
// (once an installer is verified) a "Restart" button that asks first. Where the
// system's package manager updates the program, the card says so and offers no
// check and no restart. Takes no space without a registered updater.
Item {
    id: root
    objectName: "app_update_card"

    property AppUpdateCardController controller: null

    visible: controller !== null && controller.shown
    implicitWidth: 420
    implicitHeight: visible ? card.height : 0

    Connections {
        target: root.controller
        function onInstallFailed(message: string) {
            QmToast.showBottomSnackbar(message, "", "", 4000)
        }
    }

    Rectangle {
        id: card
        width: parent.width
        height: column.implicitHeight + 32
        radius: 16
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Text {
                    objectName: "app_update_icon"
                    text: "\uf2f1" // arrows-rotate: the program's own update
                    font.family: AppTheme.iconFontFamily
                    font.weight: Font.Black
                    font.pixelSize: 16
                    color: AppTheme.iconColor
                    Layout.alignment: Qt.AlignVCenter
                }

                Text {
                    objectName: "app_update_title"
                    text: root.controller ? root.controller.title : ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                }

                Button {
                    id: checkButton
                    objectName: "app_update_check"
                    text: root.controller && root.controller.checking ? "Checking…" : "Check"
                    visible: root.controller !== null && root.controller.checkShown
                    enabled: root.controller !== null && !root.controller.checking
                    flat: true
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: root.controller.check()
                    contentItem: Text {
                        text: checkButton.text
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: AppTheme.accentInk
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Item {
                        implicitWidth: 72
                        implicitHeight: 30
                    }
                }
            }

            Text {
                objectName: "app_update_description"
                text: root.controller ? root.controller.description : ""
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            Rectangle {
                color: AppTheme.dividerColor
                implicitHeight: 1
                Layout.fillWidth: true
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Rectangle {
                    objectName: "app_update_dot"
                    readonly property string tone: root.controller ? root.controller.dotTone : "idle"
                    implicitWidth: 10
                    implicitHeight: 10
                    radius: 5
                    color: tone === "good" ? AppTheme.successColor : AppTheme.textHint
                    Layout.alignment: Qt.AlignVCenter
                }

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true

                    Text {
                        objectName: "app_update_row_title"
                        text: root.controller ? root.controller.rowTitle : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: AppTheme.textPrimary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }

                    Text {
                        objectName: "app_update_row_text"
                        text: root.controller ? root.controller.rowText : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textHint
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }

                Button {
                    id: restartButton
                    objectName: "app_update_restart"
                    text: root.controller && root.controller.installing ? "Restarting…" : "Restart"
                    visible: root.controller !== null && root.controller.restartShown
                    enabled: root.controller !== null && !root.controller.installing
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: restartDialog.open()
                    contentItem: Text {
                        text: restartButton.text
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: "white"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitWidth: 88
                        implicitHeight: 32
                        radius: 16
                        color: AppTheme.accentColor
                        opacity: restartButton.enabled ? 1 : 0.6
                    }
                }
            }
        }
    }

    AppUpdateRestartDialog {
        id: restartDialog
        title: root.controller ? root.controller.restartTitle : ""
        onAnswered: confirmed => {
            if (confirmed && root.controller)
                root.controller.install()
        }
    }
}

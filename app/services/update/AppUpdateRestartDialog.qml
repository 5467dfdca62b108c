import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Asks before the program closes to install its update: "Not now" answers false,
// "Restart now" true; closing it any other way answers false.
Popup {
    id: dialog
    objectName: "app_update_restart_dialog"

    property string title: ""
    property bool restartChosen: false
    signal answered(bool confirmed)

    function answer(value: bool) {
        restartChosen = value
        close()
    }

    parent: Overlay.overlay
    modal: true
    padding: 20
    width: Math.min(parent ? parent.width - 32 : 360, 380)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: restartChosen = false
    onClosed: answered(restartChosen)

    background: Rectangle {
        radius: 18
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.dividerColor
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Text {
            objectName: "app_update_restart_title"
            text: dialog.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Text {
            objectName: "app_update_restart_body"
            text: "Quillmere will close, install the update and open again. It takes a few seconds.\n\n"
                  + "Finish anything you have in progress first — the update will still be here."
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 8
            Layout.alignment: Qt.AlignRight

            Button {
                id: notNow
                objectName: "app_update_not_now"
                text: "Not now"
                flat: true
                onClicked: dialog.answer(false)
                contentItem: Text {
                    text: notNow.text
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {
                    implicitWidth: 80
                    implicitHeight: 32
                }
            }

            Button {
                id: restartNow
                objectName: "app_update_restart_now"
                text: "Restart now"
                flat: true
                onClicked: dialog.answer(true)
                contentItem: Text {
                    text: restartNow.text
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppTheme.accentColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {
                    implicitWidth: 96
                    implicitHeight: 32
                }
            }
        }
    }
}

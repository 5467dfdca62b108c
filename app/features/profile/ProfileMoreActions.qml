pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A guest's More menu on a profile: report the profile (a reason from the
// controller's list) or block its person after a confirmation.
Item {
    id: actions
    required property ProfileController controller
    // Under the More button this fills, wherever the pointer is (the keys open it too).
    function popup() { moreMenu.popup(actions, 0, actions.height) }

    Menu {
        id: moreMenu
        objectName: "profileMoreMenu"
        background: Rectangle {
            objectName: "profileMoreMenuBackground"
            implicitWidth: 200
            radius: 8
            color: AppTheme.sheetBackground
        }
        MenuItem {
            objectName: "profileReport"
            text: "Report profile"
            height: 48
            onTriggered: reportDialog.open()
        }
        MenuItem {
            objectName: "profileBlock"
            text: "Block " + (actions.controller.avatarName.length > 0 ? actions.controller.avatarName : "this person")
            height: 48
            onTriggered: blockConfirm.open()
        }
    }
    Dialog {
        id: blockConfirm
        objectName: "profileBlockConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 320
        title: "Block " + (actions.controller.avatarName.length > 0 ? actions.controller.avatarName : "this person") + "?"
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: actions.controller.block()
        Component.onCompleted: standardButton(Dialog.Ok).text = "Block"
        contentItem: Text {
            objectName: "profileBlockText"
            width: 288
            wrapMode: Text.WordWrap
            text: "You won't see their posts or comments, and neither of you can message or follow the other. They won't be told. You can unblock them in Settings."
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textSecondary
        }
    }
    Dialog {
        id: reportDialog
        objectName: "profileReportDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Report profile"
        width: 320
        standardButtons: Dialog.Cancel
        contentItem: Column {
            width: 288
            spacing: 4
            Text {
                objectName: "profileReportNote"
                width: 288
                wrapMode: Text.WordWrap
                bottomPadding: 6
                text: "Why are you reporting this? A person on our team will review it."
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
            Repeater {
                model: actions.controller.reportReasons()
                delegate: Button {
                    required property var modelData
                    flat: true
                    width: 288
                    text: modelData.label
                    onClicked: {
                        actions.controller.report(modelData.code)
                        reportDialog.close()
                    }
                }
            }
        }
    }
}

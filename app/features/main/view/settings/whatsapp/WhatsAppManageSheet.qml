import QtQuick
import QtQuick.Controls
import Quillmere

// A linked WhatsApp of an avatar: reading new messages and learning from the
// personal account, taking the account from the avatar, unlinking it.
AvatarSheet {
    id: sheet
    objectName: "whatsAppManageSheet"
    required property WhatsAppAvatarRowController row
    readonly property bool busyNow: row.manageBusy !== ""
    onClosed: sheet.row.manageClosed()

    Connections {
        target: sheet.row
        function onManageFinished() { sheet.close() }
    }

    Text { objectName: "whatsAppManageTitle"; text: sheet.row.manageTitle; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.Bold; color: AppTheme.textPrimary }
    Text { text: sheet.row.manageNumberLine; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
    Text { objectName: "whatsAppManageStatus"; width: parent.width; wrapMode: Text.WordWrap; text: sheet.row.manageStatus; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
    Item {
        visible: sheet.row.managePersonal
        width: parent.width
        height: 40
        Text { anchors { left: parent.left; right: awareSwitch.left; verticalCenter: parent.verticalCenter } wrapMode: Text.WordWrap; text: "Read new messages to catch asks and plans"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
        SettingsSwitch {
            id: awareSwitch
            objectName: "whatsAppAwareness"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            enabled: !sheet.busyNow
            checked: sheet.row.awareness
            onToggled: sheet.row.setAwareness(checked)
        }
    }
    Text {
        visible: sheet.row.managePersonal
        width: parent.width
        wrapMode: Text.WordWrap
        text: "New messages are read by an AI model to find asks and plans. We keep only the tasks, never your messages."
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textHint
    }
    AvatarPillButton {
        objectName: "whatsAppLearn"
        visible: sheet.row.managePersonal
        width: parent.width
        enabled: !sheet.busyNow
        glyph: "\ue2ca" // the wand with sparkles
        label: sheet.row.manageBusy === "learn" ? "Starting..." : "Learn my life from WhatsApp"
        onClicked: sheet.row.learn()
    }
    Item {
        width: parent.width
        height: 40
        Text {
            objectName: "whatsAppRemove"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            text: sheet.row.manageBusy === "remove" ? "Removing..." : "Remove from " + sheet.row.shownName
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textPrimary
            opacity: sheet.busyNow ? 0.5 : 1
            MouseArea { anchors.fill: parent; enabled: !sheet.busyNow; onClicked: sheet.row.removeFromAvatar() }
        }
        Text {
            objectName: "whatsAppUnlink"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            text: sheet.row.manageBusy === "unlink" ? "Unlinking..." : "Unlink"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: "#EF4444"
            opacity: sheet.busyNow ? 0.5 : 1
            MouseArea { anchors.fill: parent; enabled: !sheet.busyNow; onClicked: unlinkDialog.open() }
        }
    }
    Dialog {
        id: unlinkDialog
        objectName: "whatsAppUnlinkDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        title: "Unlink WhatsApp?"
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.row.shownName + " stops seeing this WhatsApp, and the copy of its messages on this computer is deleted. What it already learned stays. You can link again any time."
        }
        footer: Row {
            spacing: 8
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button { objectName: "whatsAppUnlinkConfirm"; text: "Unlink"; palette.buttonText: "#EF4444"; onClicked: unlinkDialog.accept() }
            Button { text: "Keep"; onClicked: unlinkDialog.reject() }
        }
        onAccepted: sheet.row.unlink()
    }
}

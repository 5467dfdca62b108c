pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The account page: how the person signs in, the storage the account uses, the cards
// of this computer, the journal backup and the account's deletion.
Item {
    id: view
    objectName: "accountSettings"

    property var page: ({})
    readonly property AccountSettingsModel model: account
    readonly property color red: "#FF6B6B"

    AccountSettingsModel { id: account }
    Component.onCompleted: account.loadStorage()

    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }

    ThemedBackground { animate: false }

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        height: 40
        Text {
            id: chevron
            objectName: "accountBack"
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: AppTheme.textPrimary
            QmTapArea { anchors.fill: parent; anchors.margins: -10; name: "Back"; onTapped: view.back() }
        }
        Text { objectName: "accountTitle"; anchors { left: chevron.right; leftMargin: 14; verticalCenter: parent.verticalCenter } text: "Account"; font.family: AppTheme.fontFamily; font.pixelSize: 22; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
    }

    Flickable {
        id: body
        objectName: "accountBody"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; topMargin: 8 }
        contentHeight: column.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            width: body.width - 32
            spacing: 16

            AccountLoginCard { width: parent.width; model: account }
            AccountStorageCard { width: parent.width; model: account; onCleanupRequested: cleanupSheet.open() }
            // The cards of this computer (its library folder and its sharing) join here.
            Column {
                objectName: "accountExtraCards"
                width: parent.width
                spacing: 16
                Repeater {
                    model: AccountExtraCards.views
                    delegate: Loader {
                        required property string modelData
                        width: parent ? parent.width : 0
                        source: modelData
                    }
                }
            }
            AccountBackupCard { width: parent.width; model: account }
            // 24 above the delete button: the column's 16 and 8 more.
            Item {
                width: parent.width
                height: 8 + 52
                Rectangle {
                    objectName: "accountDeleteButton"
                    y: 8
                    width: parent.width
                    height: 52
                    radius: 12
                    color: Qt.rgba(1, 0.42, 0.42, 0.1)
                    border.width: 1
                    border.color: view.red
                    Text { anchors.centerIn: parent; text: "Delete Account"; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: view.red }
                    QmTapArea { anchors.fill: parent; name: "Delete Account"; ringRadius: 12; onTapped: deleteSheet.open() }
                }
            }
        }
    }

    AccountSheet {
        id: cleanupSheet
        objectName: "accountCleanupSheet"
        // The keys start on the answer that changes nothing.
        firstKey: cleanupCancel
        Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 60; height: 60; radius: 30; color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.15); Text { anchors.centerIn: parent; text: "\uf51a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 22; color: AppTheme.accentColor } }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Free Up Space?"; font.family: AppTheme.fontFamily; font.pixelSize: 20; font.bold: true; color: "white" }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: "This removes intermediate files that are no longer needed. Your finished work is not touched:"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: "#B8BCC8" }
        Rectangle {
            width: parent.width
            height: cleanupItems.implicitHeight + 24
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.05)
            Column {
                id: cleanupItems
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Repeater {
                    model: ["Scene video fragments (final videos kept)", "Narration audio chunks (baked into videos)", "Temporary editing images", "Intermediate scene keyframes", "AI generation intermediaries"]
                    delegate: Text { required property string modelData; width: cleanupItems.width; wrapMode: Text.Wrap; text: "\u2022  " + modelData; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: "white" }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: keptText.implicitHeight + 20
            radius: 12
            color: Qt.rgba(0.2, 0.83, 0.6, 0.12)
            Text { id: tick; x: 12; y: 10; text: "\uf00c"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: "#34D399" }
            Text { id: keptText; anchors { left: tick.right; leftMargin: 8; right: parent.right; rightMargin: 12 } y: 10; wrapMode: Text.Wrap; text: "Your final videos, music, avatars, and profile data are never touched."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: "white" }
        }
        AccountButton { objectName: "accountCleanupConfirm"; width: parent.width; height: 52; label: "Free Up Space"; onClicked: { cleanupSheet.close(); account.performCleanup() } }
        AccountButton { id: cleanupCancel; objectName: "accountCleanupCancel"; width: parent.width; height: 52; label: "Cancel"; filled: false; tint: "white"; onClicked: cleanupSheet.close() }
    }

    AccountSheet {
        id: deleteSheet
        objectName: "accountDeleteSheet"
        // The keys start on the answer that changes nothing.
        firstKey: deleteCancel
        Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 60; height: 60; radius: 30; color: Qt.rgba(1, 0.42, 0.42, 0.15); Text { anchors.centerIn: parent; text: "\uf2ed"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 22; color: view.red } }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Delete Account?"; font.family: AppTheme.fontFamily; font.pixelSize: 20; font.bold: true; color: "white" }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: "This action is permanent and cannot be undone. The following will be deleted:"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: "#B8BCC8" }
        Rectangle {
            width: parent.width
            height: deleteItems.implicitHeight + 24
            radius: 12
            color: Qt.rgba(1, 0.42, 0.42, 0.08)
            Column {
                id: deleteItems
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Repeater {
                    model: ["Private journals and drafts", "Owned avatars and private images", "Your profile and preferences", "Chat history and recommendations", "Your account credentials"]
                    delegate: Row {
                        id: deleteItem
                        required property string modelData
                        spacing: 10
                        Text { text: "\uf056"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: view.red }
                        Text { text: deleteItem.modelData; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: "white" }
                    }
                }
            }
        }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: "Your public posts and comments are deleted too."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: "#B8BCC8" }
        AccountButton { objectName: "accountDeleteConfirm"; width: parent.width; height: 52; label: "Delete My Account"; filled: false; tint: view.red; onClicked: { deleteSheet.close(); account.deleteAccount() } }
        AccountButton { id: deleteCancel; objectName: "accountDeleteCancel"; width: parent.width; height: 52; label: "Cancel"; filled: false; outlined: false; tint: "white"; onClicked: deleteSheet.close() }
    }

    // "Upload journal to cloud?": a tap outside does not close it.
    Item {
        id: restoreDialog
        objectName: "accountRestoreDialog"
        anchors.fill: parent
        visible: account.restorePending
        z: 6
        property bool erase: false
        onVisibleChanged: if (visible) erase = false
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.5); MouseArea { anchors.fill: parent } }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            height: restoreColumn.implicitHeight + 40
            radius: 16
            color: AppTheme.cardColorElevated
            Column {
                id: restoreColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text { text: "Upload journal to cloud?"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.bold: true; color: AppTheme.textPrimary }
                Text { objectName: "accountRestoreCount"; text: "Entries in this file: " + account.restoreCount; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                Text { objectName: "accountRestoreUnrecorded"; visible: account.restoreUnrecorded; width: parent.width; wrapMode: Text.Wrap; text: "This file does not record which account created it. Only continue if you trust its source."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: "#F59E0B" }
                AccountCheckBox { objectName: "accountRestoreErase"; width: parent.width; text: "Erase all cloud journal documents first"; checked: restoreDialog.erase; onToggled: restoreDialog.erase = checked }
                Text { width: parent.width; wrapMode: Text.Wrap; text: "Deletes every remote journal day for this account, then writes only what is in this file. This cannot be undone."; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    AccountButton { objectName: "accountRestoreCancel"; width: 110; label: "Cancel"; filled: false; outlined: true; tint: AppTheme.textSecondary; onClicked: account.cancelRestore() }
                    AccountButton { objectName: "accountRestoreConfirm"; width: 110; label: "Restore"; onClicked: account.confirmRestore(restoreDialog.erase) }
                }
            }
        }
    }

    Rectangle {
        objectName: "accountDeleting"
        anchors.fill: parent
        visible: account.deleting
        z: 7
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent
            width: 220
            height: 130
            radius: 16
            color: AppTheme.cardColorElevated
            Column {
                anchors.centerIn: parent
                spacing: 12
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: account.deleting; palette.dark: "#FF6B6B" ; palette.text: "#FF6B6B"}
                Text { text: "Deleting account..."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
            }
        }
    }
}

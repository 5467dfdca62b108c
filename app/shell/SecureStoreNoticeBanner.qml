import QtQuick
import Quillmere

// The strip that tells that the keys are kept in the encrypted file (no keyring
// answered), until the person says OK. The desktop frame lays it out under its title
// bar, above the page, so it covers nothing; a screen reader meets it as an alert, and
// Tab reaches its OK after the page's own controls.
Rectangle {
    id: banner
    objectName: "secureStoreNoticeBanner"

    visible: SecureStoreNotice.shown
    implicitHeight: Math.max(column.implicitHeight, close.height) + 20
    height: visible ? implicitHeight : 0
    color: AppTheme.cardColorElevated
    Accessible.role: Accessible.AlertMessage
    Accessible.name: SecureStoreNotice.title
    Accessible.description: SecureStoreNotice.text

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: AppTheme.warningColor
    }
    Text {
        id: key
        x: 16
        y: 12
        text: "\uf084"
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: 16
        color: AppTheme.warningColor
    }
    Column {
        id: column
        anchors { left: key.right; leftMargin: 12; right: close.left; rightMargin: 16 }
        y: 10
        spacing: 2
        Text {
            objectName: "secureStoreNoticeTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: SecureStoreNotice.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        Text {
            objectName: "secureStoreNoticeText"
            width: parent.width
            wrapMode: Text.Wrap
            text: SecureStoreNotice.text
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
        }
    }
    QmGhostButton {
        id: close
        objectName: "secureStoreNoticeClose"
        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        label: "OK"
        onTapped: SecureStoreNotice.dismiss()
    }
}

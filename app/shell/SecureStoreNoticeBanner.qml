import QtQuick
import Quillmere

// The notice that the keys are kept in the encrypted file (no keyring answered), with
// its OK. The title bar's chip (SecureStoreNoticeChip) opens it; a screen reader meets
// it as an alert.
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

    // The keys go to its OK when it opens.
    function takeFocus() { close.forceActiveFocus(Qt.TabFocusReason) }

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

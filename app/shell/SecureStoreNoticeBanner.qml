import QtQuick
import Quillmere

// The banner over the pages that tells that the keys are kept in the encrypted file
// (no keyring answered), until the person says OK.
Rectangle {
    id: banner
    objectName: "secureStoreNoticeBanner"

    visible: SecureStoreNotice.shown
    width: Math.min(parent ? parent.width - 32 : 720, 720)
    height: visible ? column.implicitHeight + 28 : 0
    radius: 12
    color: AppTheme.cardColorElevated
    border.width: 1
    border.color: AppTheme.warningColor
    Accessible.role: Accessible.AlertMessage
    Accessible.name: SecureStoreNotice.title

    Row {
        x: 16
        y: 14
        spacing: 12
        Text {
            text: "\uf084"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.warningColor
        }
        Column {
            id: column
            width: banner.width - 16 - 30 - 12 - close.width - 16
            spacing: 4
            Text {
                objectName: "secureStoreNoticeTitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: SecureStoreNotice.title
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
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
    }
    Text {
        id: close
        objectName: "secureStoreNoticeClose"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 14
        text: "OK"
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: AppTheme.accentColor
        Accessible.role: Accessible.Button
        Accessible.name: "OK"
        Accessible.onPressAction: SecureStoreNotice.dismiss()
        MouseArea {
            anchors.fill: parent
            anchors.margins: -8
            cursorShape: Qt.PointingHandCursor
            onClicked: SecureStoreNotice.dismiss()
        }
    }
}

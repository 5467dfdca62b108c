import QtQuick
import QtQuick.Controls
import Quillmere

// The title bar's word that the keys are kept in the encrypted file (no keyring
// answered): a small chip that covers nothing, until the person says OK. A tap (or
// Space, once Tab is on it) opens the whole notice under it with its OK; a screen
// reader meets the chip as a button named by the notice's title and described by its
// words.
QmHoverable {
    id: chip
    objectName: "secureStoreNoticeChip"

    accessibleName: SecureStoreNotice.title
    accessibleDescription: SecureStoreNotice.text
    radius: 6
    height: 24
    implicitWidth: key.implicitWidth + row.spacing + label.implicitWidth + 20
    onTapped: notice.open()
    onVisibleChanged: if (!visible) notice.close()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: AppTheme.warningColor
        z: -1
    }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 10
        width: chip.width - 20
        clip: true
        spacing: 6
        QmFaIcon { id: key; text: "\uf084"; size: 11; color: AppTheme.warningColor; anchors.verticalCenter: parent.verticalCenter }
        QmDtText {
            id: label
            objectName: "secureStoreNoticeChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, row.width - key.width - row.spacing))
            textStyle: "caption"
            font.weight: 600
            color: QmDt.textSecondary
            text: "Keys in an encrypted file"
        }
    }

    // The whole notice, under the chip and inside the window.
    Popup {
        id: notice
        objectName: "secureStoreNoticePopup"
        parent: Overlay.overlay
        readonly property point corner: opened || visible ? chip.mapToItem(null, 0, chip.height) : Qt.point(0, 0)
        width: Math.min(560, (parent ? parent.width : 560) - 32)
        x: Math.max(16, Math.min(corner.x + chip.width - width, (parent ? parent.width : width) - width - 16))
        y: corner.y + 6
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: (contentItem as SecureStoreNoticeBanner).takeFocus()
        background: Item {}
        contentItem: SecureStoreNoticeBanner {
            radius: 10
            border.width: 1
            border.color: AppTheme.warningColor
        }
    }
}

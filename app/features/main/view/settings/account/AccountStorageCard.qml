pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The account's cloud storage: loading, the error with a retry, nothing stored yet, or
// the figures with the ring chart by category, the legend and the clean-up button.
AccountCard {
    id: card
    required property AccountSettingsModel model
    objectName: "accountStorageCard"
    signal cleanupRequested()
    readonly property bool light: AppTheme.isLightMode
    readonly property color statusColor: model.usageStatus === "over" ? (light ? "#C0392B" : "#F87171")
                                       : model.usageStatus === "soft" ? (light ? "#9A6700" : "#E0A93C")
                                       : AppTheme.accentColor

    AccountCardHeading {
        icon: "\uf0c2"
        title: "Storage Usage"
        BusyIndicator { visible: card.model.storageLoading; running: visible; width: 20; height: 20 }
        Text {
            objectName: "accountStorageRefresh"
            visible: !card.model.storageLoading && card.model.storageError.length === 0
            text: "\uf2f1"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 14
            color: AppTheme.textHint
            QmTapArea { anchors.fill: parent; anchors.margins: -8; name: "Refresh storage usage"; onTapped: card.model.loadStorage() }
        }
    }

    // The data kept on this computer past the size mark: told, nothing removed.
    Text {
        objectName: "accountLocalStoreNote"
        visible: text.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: card.model.localStoreNote
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: card.light ? "#9A6700" : "#E0A93C"
    }

    Item {
        visible: card.model.storageLoading
        width: parent.width
        height: visible ? 180 : 0
        Column {
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Text { objectName: "accountStorageLoading"; text: "Loading..."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textHint }
        }
    }

    Item {
        visible: !card.model.storageLoading && card.model.storageError.length > 0
        width: parent.width
        height: visible ? 100 : 0
        Column {
            anchors.centerIn: parent
            spacing: 6
            // The cloud crossed out: the icon font has no cloud-off glyph.
            Text {
                objectName: "accountStorageErrorIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uf0c2"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 22
                color: AppTheme.textHint
                Rectangle { objectName: "accountStorageErrorSlash"; anchors.centerIn: parent; width: 30; height: 2.5; radius: 1.25; rotation: -40; color: AppTheme.textHint; border.width: 1; border.color: AppTheme.cardColor }
            }
            Text { objectName: "accountStorageError"; anchors.horizontalCenter: parent.horizontalCenter; text: card.model.storageError; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
            Text {
                objectName: "accountStorageRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Tap to retry"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.accentColor
                QmTapArea { anchors.fill: parent; name: "Retry"; onTapped: card.model.loadStorage() }
            }
        }
    }

    Text {
        objectName: "accountStorageEmpty"
        visible: !card.model.storageLoading && card.model.storageError.length === 0 && card.model.usageEmpty
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: "No storage used yet"
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        color: AppTheme.textSecondary
    }

    Column {
        objectName: "accountStorageContent"
        visible: !card.model.storageLoading && card.model.storageError.length === 0 && card.model.hasUsage && !card.model.usageEmpty
        width: parent.width
        spacing: 12
        Item {
            width: parent.width
            height: used.implicitHeight
            Row {
                spacing: 6
                Text { id: used; objectName: "accountStorageUsed"; text: card.model.usedText; font.family: AppTheme.fontFamily; font.pixelSize: 24; font.bold: true; color: AppTheme.textPrimary }
                Text { visible: card.model.hasQuota; anchors.baseline: used.baseline; text: card.model.quotaText; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
            }
            Text { visible: card.model.hasQuota; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 4; text: card.model.availableText; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
        }
        Rectangle {
            visible: card.model.hasQuota
            width: parent.width
            height: 8
            radius: 4
            color: AppTheme.dividerColor
            Rectangle { width: parent.width * card.model.barFraction; height: parent.height; radius: 4; color: card.statusColor }
        }
        Rectangle {
            visible: card.model.usageMessage.length > 0
            width: parent.width
            height: messageText.implicitHeight + 20
            radius: 10
            color: Qt.rgba(card.statusColor.r, card.statusColor.g, card.statusColor.b, 0.12)
            Text { id: info; x: 10; y: 10; text: "\uf05a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: card.statusColor }
            Text { id: messageText; anchors { left: info.right; leftMargin: 8; right: parent.right; rightMargin: 10 } y: 10; wrapMode: Text.Wrap; text: card.model.usageMessage; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textPrimary }
        }
        Row {
            visible: card.model.trashedText.length > 0
            spacing: 8
            Text { text: "\uf1f8"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: AppTheme.textHint }
            Text { text: card.model.trashedText; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
        }
        Item {
            width: parent.width
            height: 180
            AccountStorageRing {
                objectName: "accountStorageRing"
                anchors.verticalCenter: parent.verticalCenter
                x: (parent.width / 2 - width) / 2
                sections: card.model.ringSections
            }
            Flickable {
                x: parent.width / 2
                width: parent.width / 2
                height: parent.height
                contentHeight: legend.implicitHeight
                clip: true
                Column {
                    id: legend
                    anchors.verticalCenter: legend.implicitHeight < 180 ? parent.verticalCenter : undefined
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: card.model.categories
                        delegate: Row {
                            id: legendRow
                            required property var modelData
                            width: legend.width
                            spacing: 8
                            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 10; height: 10; radius: 5; color: legendRow.modelData.color }
                            Text { objectName: "accountStorageLegend"; width: parent.width - 18; elide: Text.ElideRight; text: legendRow.modelData.text; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textPrimary }
                        }
                    }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: storingNote.implicitHeight + 20
            radius: 10
            color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
            Text { id: storingNote; x: 10; y: 10; width: parent.width - 20; wrapMode: Text.Wrap; text: "This is what you are storing with us: videos, music, images and recordings. Previews and thumbnails we generate for the app are not counted against you."; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
        }
        Rectangle {
            objectName: "accountCleanupButton"
            width: parent.width
            height: 60
            radius: 12
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.08)
            border.width: 1
            border.color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.25)
            Text { id: broom; visible: !card.model.cleaningUp; x: 14; anchors.verticalCenter: parent.verticalCenter; text: "\uf51a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 16; color: AppTheme.accentColor }
            BusyIndicator { visible: card.model.cleaningUp; running: visible; x: 8; anchors.verticalCenter: parent.verticalCenter; width: 26; height: 26 }
            Column {
                anchors { left: parent.left; leftMargin: 44; right: parent.right; rightMargin: 32; verticalCenter: parent.verticalCenter }
                Text { objectName: "accountCleanupTitle"; text: card.model.cleaningUp ? "Cleaning up..." : "Free Up Space"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                Text { width: parent.width; elide: Text.ElideRight; text: "Remove intermediate render files. Finished work is kept."; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
            }
            Text { visible: !card.model.cleaningUp; anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter } text: "\uf054"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: AppTheme.textHint }
            QmTapArea { anchors.fill: parent; enabled: !card.model.cleaningUp; name: "Free Up Space"; ringRadius: 12; onTapped: card.cleanupRequested() }
        }
    }
}

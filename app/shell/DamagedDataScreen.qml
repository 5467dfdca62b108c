import QtQuick
import Quillmere

// Shown instead of the workspace when a file the program needs is damaged: which
// file, what is wrong, where it is kept, and Quit or Start over (after a confirmation);
// a file that cannot be opened at all, or a full disk, offers Quit alone.
Rectangle {
    id: page
    objectName: "damagedDataScreen"

    required property DamagedDataScreenModel model

    color: AppTheme.scaffoldBackground

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 640)
        height: content.implicitHeight + 64
        radius: 18
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor

        Column {
            id: content
            x: 32
            y: 32
            width: card.width - 64
            spacing: 14

            Text {
                text: "\uf071"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 30
                color: AppTheme.warningColor
            }
            Text {
                objectName: "damagedDataTitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.title
                font.family: AppTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "damagedDataDamage"
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.damageText
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "damagedDataHolds"
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.holdsText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "damagedDataKept"
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.keptText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "damagedDataError"
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: page.model.errorText
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.dangerColor
            }

            Item { width: 1; height: 6 }

            Row {
                objectName: "damagedDataChoices"
                visible: !page.model.confirming
                spacing: 12
                DamagedDataButton {
                    objectName: "damagedDataQuit"
                    label: "Quit"
                    onActivated: page.model.quit()
                }
                DamagedDataButton {
                    objectName: "damagedDataStartOver"
                    visible: page.model.canStartOver
                    label: page.model.startOverLabel + "…"
                    onActivated: page.model.askStartOver()
                }
            }

            Column {
                objectName: "damagedDataConfirmation"
                visible: page.model.confirming
                width: parent.width
                spacing: 14
                Text {
                    objectName: "damagedDataConfirmText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.model.confirmText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                }
                Row {
                    spacing: 12
                    DamagedDataButton {
                        objectName: "damagedDataCancel"
                        label: "Cancel"
                        onActivated: page.model.cancel()
                    }
                    DamagedDataButton {
                        objectName: "damagedDataConfirm"
                        primary: true
                        label: page.model.startOverLabel
                        onActivated: page.model.confirmStartOver()
                    }
                }
            }
        }
    }
}

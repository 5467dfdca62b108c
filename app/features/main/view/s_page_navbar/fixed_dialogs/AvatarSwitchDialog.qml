import QtQuick
import Quillmere

// "Switch Avatar": the chat of a tapped notification belongs to another avatar of the
// person. "Switch & Open" switches and opens the chat; "Cancel" or a tap outside closes.
Item {
    id: root
    objectName: "avatarSwitchDialog"
    required property AvatarSwitchDialogModel model
    anchors.fill: parent
    z: 1000

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        // Mouse areas take the dim ground's and the card's presses: a tap handler only
        // watches them, so a press on the card's words reached the ground and cancelled.
        MouseArea { anchors.fill: parent; onClicked: root.model.cancel() }
    }
    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 48)
        height: column.implicitHeight + 40
        radius: 20
        color: AppTheme.sheetBackground
        border.color: AppTheme.dividerColor
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Row {
                spacing: 8
                // Two opposed arrows.
                Text {
                    objectName: "avatarSwitchIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf0ec"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.weight: Font.Black
                    font.pixelSize: 18
                    color: AppTheme.accentColor
                }
                Text {
                    objectName: "avatarSwitchTitle"
                    text: "Switch Avatar"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 18
                    font.bold: true
                    color: AppTheme.textPrimary
                }
            }
            ChatAvatarPicture {
                objectName: "avatarSwitchPicture"
                visible: root.model.targetImageUrl !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                size: 80
                source: root.model.targetImageUrl
                ring: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.4)
                // A picture that cannot be loaded leaves the person icon on a dark ground.
                color: "#2a2a33"
                iconColor: Qt.rgba(1, 1, 1, 0.7)
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.model.targetName
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "avatarSwitchSentence"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.model.sentence
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Would you like to switch avatars?"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                Rectangle {
                    objectName: "avatarSwitchCancel"
                    width: cancelText.implicitWidth + 28
                    height: 38
                    radius: 19
                    color: "transparent"
                    opacity: root.model.running ? 0.5 : 1
                    Text {
                        id: cancelText
                        anchors.centerIn: parent
                        text: "Cancel"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: AppTheme.textSecondary
                    }
                    QmTapArea {
                        objectName: "avatarSwitchCancelTap"
                        anchors.fill: parent
                        ringRadius: parent.radius
                        enabled: !root.model.running
                        name: "Cancel"
                        onTapped: root.model.cancel()
                    }
                }
                Rectangle {
                    objectName: "avatarSwitchConfirm"
                    width: confirmText.implicitWidth + 32
                    height: 38
                    radius: 19
                    color: AppTheme.accentColor
                    opacity: root.model.running ? 0.7 : 1
                    Text {
                        id: confirmText
                        anchors.centerIn: parent
                        visible: !root.model.running
                        text: "Switch & Open"
                        textFormat: Text.PlainText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                    QmSpinner {
                        objectName: "avatarSwitchSpinner"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        strokeWidth: 2
                        color: "white"
                        running: root.model.running
                        visible: root.model.running
                    }
                    QmTapArea {
                        objectName: "avatarSwitchConfirmTap"
                        anchors.fill: parent
                        ringRadius: parent.radius
                        enabled: !root.model.running
                        name: "Switch & Open"
                        onTapped: root.model.confirm()
                    }
                }
            }
        }
    }
}

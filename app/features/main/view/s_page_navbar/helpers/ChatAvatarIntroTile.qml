import QtQuick
import Quillmere

// Above the oldest message of an avatar chat: a card with the other avatar's picture,
// name and description.
Item {
    id: intro
    objectName: "chatIntroTile"
    property var avatar: ({})
    height: card.height + 16

    SoftShadow {
        objectName: "chatIntroShadow"
        anchors.fill: card
        radius: card.radius
        offsetY: 4
        blur: 14
        color: Qt.rgba(0, 0, 0, AppTheme.isLightMode ? 0.08 : 0.22)
    }
    Rectangle {
        id: card
        objectName: "chatIntroCard"
        x: 12
        y: 8
        width: parent.width - 24
        height: 88
        radius: 18
        border.width: 1
        border.color: AppTheme.dividerColor
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.sheetBackground }
            GradientStop { position: 1; color: AppTheme.cardColor }
        }
        // The purple glow around the picture.
        SoftShadow {
            objectName: "chatIntroGlow"
            anchors.fill: picture
            radius: picture.radius
            offsetY: 0
            blur: 12
            color: Qt.rgba(0x9C / 255, 0x6A / 255, 0xDE / 255, 0.35)
        }
        ChatAvatarPicture {
            id: picture
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            size: 64
            source: intro.avatar ? (intro.avatar.imageUrl || "") : ""
            ring: "#9C6ADE"
        }
        Column {
            anchors.left: picture.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                width: parent.width
                text: intro.avatar ? (intro.avatar.name || "") : ""
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: AppTheme.textPrimary
            }
            Text {
                width: parent.width
                visible: text !== ""
                text: intro.avatar ? (intro.avatar.description || "") : ""
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
        }
    }
}

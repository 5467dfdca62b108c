import QtQuick
import Quillmere

// The start of an empty avatar chat: the other avatar's picture, name and "This is
// the very beginning of your conversation."
Item {
    id: prompt
    objectName: "chatStartPrompt"
    property var avatar: ({})
    height: column.implicitHeight + 40

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 8
        ChatAvatarPicture {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 76
            source: prompt.avatar ? (prompt.avatar.imageUrl || "") : ""
            ring: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.35)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: prompt.avatar ? (prompt.avatar.name || "") : ""
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.bold: true
            color: AppTheme.textPrimary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "This is the very beginning of your conversation."
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
        }
    }
}

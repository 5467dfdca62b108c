import QtQuick
import Quillmere

// "You're offline. Showing what was last loaded." under a cloud with a line through it.
Item {
    objectName: "activity_offline"
    implicitHeight: 32
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        QmIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: 16
            color: AppTheme.textSecondary
            markup: '<path d="m2 2 20 20"/><path d="M5.8 5.8A7 7 0 0 0 7 19h10.5M22 15.5A4.5 4.5 0 0 0 17.5 11h-1.8A7 7 0 0 0 9.3 5.2"/>'
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: ActivityWords.word("offline")
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
    }
}

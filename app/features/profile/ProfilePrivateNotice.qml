import QtQuick
import Quillmere

// A private profile hidden from this viewer: a back button, the lock and one line.
Item {
    id: notice
    objectName: "profilePrivateNotice"
    property bool light: true

    ProfileCircleButton {
        objectName: "profilePrivateBack"
        x: 16
        y: 8
        glyph: "\uf060"
        name: "Back"
        visible: Navigator.canGoBack()
        onClicked: Navigator.back()
    }
    Column {
        anchors.centerIn: parent
        spacing: 12
        // The lock in outline.
        QmIcon {
            objectName: "profilePrivateLock"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 40
            color: notice.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
            markup: '<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/>'
        }
        Text {
            objectName: "profilePrivateText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This profile is private"
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: notice.light ? "#1A1A2E" : "white"
        }
    }
}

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
        visible: Navigator.canGoBack()
        onClicked: Navigator.back()
    }
    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\uf023"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 40
            color: notice.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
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

import QtQuick
import Quillmere

// A red-tinted strip with the error and a close button.
Rectangle {
    id: bar
    objectName: "mediaLibraryErrorBar"
    property string text: ""
    signal dismissed()

    height: Math.max(40, message.implicitHeight + 20)
    radius: 10
    color: Qt.rgba(0xe5 / 255, 0x48 / 255, 0x4d / 255, 0.12)
    border.width: 1
    border.color: Qt.rgba(0xe5 / 255, 0x48 / 255, 0x4d / 255, 0.35)

    QmFaIcon {
        id: mark
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "\uf06a"
        color: "#e5484d"
    }
    QmDtText {
        id: message
        objectName: "mediaLibraryErrorText"
        anchors.left: mark.right
        anchors.leftMargin: 10
        anchors.right: close.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        // Each line's leading lies under its glyphs: half a leading lower puts them,
        // one line or three, on the middle of the bar and of its mark.
        anchors.verticalCenterOffset: lineCount > 0 ? contentHeight / lineCount * (1 - 1 / lineHeight) / 2 : 0
        textStyle: "body"
        wrapMode: Text.Wrap
        maximumLineCount: 3
        text: bar.text
    }
    QmIconButton {
        id: close
        objectName: "mediaLibraryErrorClose"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        icon: "\uf00d"
        tooltip: "Close"
        onTapped: bar.dismissed()
    }
}

import QtQuick
import Quillmere

// The queue dialog of the full player: a header with "QUEUE" and close, a divider, and
// the queue panel.
Item {
    id: root
    signal closeRequested()
    Item {
        id: header
        width: parent.width
        height: 48
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "QUEUE"
            font.family: QmDt.fontFamily
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 0.9
            color: QmDt.textTertiary
        }
        NowPlayingIconButton {
            objectName: "queueDialogClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon: "\uf00d"; size: 30; iconSize: 15; tooltip: "Close"
            onTapped: root.closeRequested()
        }
    }
    Rectangle { id: divider; anchors.top: header.bottom; width: parent.width; height: 1; color: QmDt.border }
    DesktopQueuePanel {
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
    }
}

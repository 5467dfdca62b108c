import QtQuick
import QtQuick.Controls
import Quillmere

// A draft's video over the whole window: a dark barrier (a tap on it closes), the
// player in the middle, playing at once and looping, and a close button.
Popup {
    id: dialog
    property string url: ""
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: parent ? parent.height : 300
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}
    Overlay.modal: Rectangle {
        objectName: "videoPlayerBarrier"
        color: Qt.rgba(0, 0, 0, 0.88)
        Accessible.name: "Video Player"
    }
    Component.onCompleted: open()
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic } }

    Item {
        anchors.fill: parent
        MouseArea { anchors.fill: parent; onClicked: dialog.close() }
        Item {
            anchors.centerIn: parent
            width: parent.width - 28
            height: Math.min(parent.height - 80, width * 9 / 16)
            clip: true
            VideoPlayerWidget {
                anchors.fill: parent
                source: dialog.url
                autoplay: true
                looping: true
            }
        }
        Rectangle {
            objectName: "closeVideoPlayer"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            width: 36
            height: 36
            radius: 18
            color: Qt.rgba(0, 0, 0, 0.45)
            border.width: 1
            border.color: AppTheme.dividerColor
            QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: 16; color: "white" }
            MouseArea { anchors.fill: parent; onClicked: dialog.close() }
        }
    }
}

import QtQuick
import Quillmere

// The amber strip under the title bar while another device operates this computer.
Rectangle {
    id: banner
    objectName: "remoteSessionBanner"

    required property RemoteSessionBannerModel model

    visible: banner.model.shown
    implicitHeight: visible ? Math.max(content.implicitHeight, 20) + 18 : 0
    color: "#2a1f05"
    Behavior on color { ColorAnimation { duration: 200 } }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 0xb0 / 255, 0x20 / 255, 0.55)
    }

    // The strip's words and buttons are made while it shows: most sessions never share
    // this computer's screen.
    Loader {
        id: content
        x: 14
        y: 9
        width: banner.width - 28
        active: banner.model.shown
        source: "RemoteSessionBannerRow.qml"
        onLoaded: {
            item.model = Qt.binding(() => banner.model)
            item.live = Qt.binding(() => banner.visible)
        }
    }
}

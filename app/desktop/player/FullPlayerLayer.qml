import QtQuick
import Quillmere

// The layer the frame lays over its content area: the full player while it is open,
// fading in while sliding up from 4% below its place, and out the same way.
Item {
    id: root
    readonly property bool open: NowPlayingController.isFullPlayerOpen
    visible: open || screen.opacity > 0

    DesktopNowPlayingScreen {
        id: screen
        objectName: "fullPlayer"
        width: parent.width
        height: parent.height
        y: root.open ? 0 : parent.height * 0.04
        opacity: root.open ? 1 : 0
        Behavior on y { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    }
}

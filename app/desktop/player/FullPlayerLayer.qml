import QtQuick
import Quillmere

// The layer the frame lays over its content area: the full player while it is open,
// fading in while sliding up from 4% below its place, and out the same way. The
// player's screen is made the first time it opens and then kept (it fades out, and
// opens again at once with its tab); a window whose full player never opens never
// makes it.
Item {
    id: root
    objectName: "fullPlayerLayer"
    readonly property bool open: NowPlayingController.isFullPlayerOpen
    // Whether the screen exists (made on the first open).
    readonly property bool built: screenLoader.status === Loader.Ready
    // Follows open once the screen exists, so that the first open fades in too.
    property bool shown: false
    property real screenOpacity: shown ? 1 : 0
    property real screenOffset: shown ? 0 : height * 0.04
    // Only a screen that exists moves: before the first open a change of the window's
    // height (at the start) animates nothing.
    Behavior on screenOpacity { enabled: root.built; NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    Behavior on screenOffset { enabled: root.built; NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    visible: open || screenOpacity > 0

    Loader {
        id: screenLoader
        objectName: "fullPlayerLoader"
        width: parent.width
        height: parent.height
        active: false
        // Made from its file, so its QML is compiled on the first open too.
        source: Qt.resolvedUrl("DesktopNowPlayingScreen.qml")
        onLoaded: {
            item.objectName = "fullPlayer"
            root.shown = Qt.binding(() => root.open)
        }
    }
    Binding {
        target: screenLoader.item
        property: "y"
        value: root.screenOffset
        when: root.built
    }
    Binding {
        target: screenLoader.item
        property: "opacity"
        value: root.screenOpacity
        when: root.built
    }
    onOpenChanged: if (open) screenLoader.active = true
    Component.onCompleted: if (open) screenLoader.active = true
}

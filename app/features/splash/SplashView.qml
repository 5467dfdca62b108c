import QtQuick
import Quillmere

// The splash: the splash picture fitted inside the window on the night colour,
// while the splash controller decides where the start belongs. No text, no
// progress, no control.
Rectangle {
    id: splash
    objectName: "splashView"
    property var page: ({})
    color: "#FF010413"

    readonly property SplashController controller: Splash.controllerFor(splash)

    Image {
        objectName: "splashPicture"
        anchors.fill: parent
        source: QmAssets.splash
        sourceSize.width: Math.max(1, splash.width)
        sourceSize.height: Math.max(1, splash.height)
        fillMode: Image.PreserveAspectFit
        smooth: true
        // Shown once, at start: the picture (a window-sized image, and its texture)
        // goes with the splash instead of staying in the shared picture cache.
        cache: false
        // Decoded off the UI thread: the splash and its controller (whose minimum time
        // starts when it is made) do not wait for a window-sized picture.
        asynchronous: true
    }

    Component.onCompleted: controller.start()
}

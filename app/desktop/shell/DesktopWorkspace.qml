import QtQuick
import Quillmere

// The page area of the desktop workspace: a destination's page is built the first
// time it is shown and kept afterwards (its scroll position and state stay), only
// the current one is visible. A destination whose page is not built yet shows a
// placeholder that names it.
Item {
    id: workspace
    objectName: "desktopWorkspace"

    // The route record from the root navigator (unused: the destination chooses).
    property var page: ({})
    // How many pages were built so far (a return visit builds nothing).
    readonly property int builtPages: ShellController.builtPages

    Repeater {
        id: pages
        model: 18
        delegate: Loader {
            id: pageLoader
            required property int index
            readonly property bool current: ShellController.destination === index
            objectName: "destinationPage_" + info.key
            readonly property var info: ShellController.destinationInfo(index)
            property bool visited: false
            anchors.fill: parent
            active: visited
            visible: current
            onVisitedChanged: if (visited) setSource("DesktopDestinationPage.qml", { info: pageLoader.info })
            onCurrentChanged: if (current) visited = true
            Component.onCompleted: if (current) visited = true
            onLoaded: ShellController.notePageBuilt()
        }
    }
}

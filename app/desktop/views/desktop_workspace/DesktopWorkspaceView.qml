pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The desktop workspace: one slot per destination, in QmDest order (18). A
// destination's page is built the first time it is shown and then kept, with its
// state, listeners and timers, until the workspace goes; switching destinations
// only changes which kept page is visible. The other slots stay built but are not
// drawn and take no pointer input; a slot never visited holds nothing.
//
// Each page is the destination's own view; the framed destinations host a
// phone-layout screen in a DesktopFramedScreen with their title. A page whose view
// does not exist in this version is a placeholder that names it.
Item {
    id: workspace
    objectName: "desktopWorkspace"

    // The route record from the root navigator: a "destination" key in its arguments
    // (the end of the first run names "agent") opens the workspace there.
    property var page: ({})
    // How many pages were built so far (a return visit builds nothing).
    readonly property int builtPages: ShellController.builtPages
    // The destinations shown at least once, in the order of their first visit.
    property var visited: []
    readonly property int current: ShellController.destination

    // The desktop's own pages by screen name; a framed screen's view comes from the
    // route table.
    readonly property var ownPages: ({
        "DesktopAgentView": "desktop/views/agent/DesktopAgentView.qml",
        "DesktopJournalView": "desktop/views/journal/DesktopJournalView.qml",
        "DesktopMusicView": "desktop/views/music/DesktopMusicView.qml",
        "DesktopFeedView": "desktop/views/feed/DesktopFeedView.qml",
        "MediaLibraryScreen": "desktop/views/media_library/MediaLibraryScreen.qml",
        "DesktopExploreView": "desktop/views/explore/DesktopExploreView.qml",
        "DesktopStudioLauncher": "desktop/views/studio/DesktopStudioLauncher.qml"
    })

    function viewOf(screen) {
        const own = ownPages[screen]
        return own !== undefined ? own : Navigator.viewFor(screen)
    }
    function noteVisit(dest) {
        if (dest >= 0 && visited.indexOf(dest) < 0)
            visited = visited.concat([dest])
    }
    onCurrentChanged: noteVisit(current)
    Component.onCompleted: {
        const asked = page && page.arguments ? page.arguments.destination : undefined
        if (asked)
            ShellController.goToKey(asked)
        noteVisit(current)
    }

    Repeater {
        model: 18
        delegate: Item {
            id: slot
            required property int index
            readonly property var info: ShellController.destinationInfo(index)
            readonly property bool built: workspace.visited.indexOf(index) >= 0
            readonly property bool shown: workspace.current === index
            objectName: "destinationPage_" + info.key
            width: built ? workspace.width : 0
            height: built ? workspace.height : 0
            visible: shown
            enabled: shown

            Loader {
                id: pageLoader
                objectName: "destinationLoader_" + slot.info.key
                anchors.fill: parent
                onLoaded: ShellController.notePageBuilt()
                // Builds the page once; nothing unloads it afterwards.
                function build() {
                    if (status !== Loader.Null)
                        return
                    const screen = slot.info.screen || ""
                    const framed = (slot.info.title || "").length > 0
                    if (framed)
                        setSource("DesktopFramedScreen.qml", { title: slot.info.title, screen: screen, view: workspace.viewOf(screen) })
                    else
                        setSource("DesktopPagePlaceholder.qml", { screen: screen, title: slot.info.label || screen, view: workspace.viewOf(screen) })
                }
            }
            onBuiltChanged: if (built) pageLoader.build()
            Component.onCompleted: if (built) pageLoader.build()
        }
    }
}

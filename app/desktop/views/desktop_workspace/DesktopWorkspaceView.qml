pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The desktop workspace: one slot per destination, in QmDest order (18). A
// destination's page is built the first time it is shown and then kept, with its
// state, listeners and timers, while it is among the few pages shown last: the
// current one and the keptPages before it. Switching between kept pages only
// changes which one is visible; the others are not drawn and take no pointer input,
// and a page hidden holds none of its decoded pictures (they load again on its return).
// A page that falls out of that set is released a moment after the switch, once
// the page shown instead is drawn (its items, pictures and textures go, and the
// memory is given back a moment later) and built again when it is next
// shown; what it shows lives in its controllers and services. The agent page is
// never released, nor a page that holds something of its own: a framed page with a
// page pushed over it, or a view whose holdsState is true (text being written). A
// slot never shown holds nothing.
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
    // The destinations whose page is built, the current one first, then from the most
    // recently shown.
    property var kept: []
    // How many pages besides the current one (and the agent page) stay built.
    readonly property int keptPages: 3
    // How long after a switch a page that is no longer kept is released.
    readonly property int releaseDelayMs: 600
    readonly property int current: ShellController.destination
    readonly property int agentDest: 2
    // Whether the page shown covers the whole workspace with opaque grounds of its own.
    readonly property bool coversPage: {
        const slot = pageSlots.count > current && current >= 0 ? pageSlots.itemAt(current) : null
        return slot !== null && slot.covering
    }
    // Each slot's page loader, by destination.
    property var loaders: []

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
        if (dest < 0)
            return
        if (visited.indexOf(dest) < 0)
            visited = visited.concat([dest])
        const order = kept.filter(d => d !== dest)
        order.unshift(dest)
        const next = []
        let others = 0
        let released = false
        for (const d of order) {
            if (d === dest || d === agentDest || holdsState(d)) {
                next.push(d)
            } else if (others < keptPages) {
                others += 1
                next.push(d)
            } else {
                released = true
            }
        }
        kept = next
        if (released)
            DesktopMemory.releaseSoon()
    }
    // Whether the page of dest holds something a rebuild would lose.
    function holdsState(dest) {
        const loader = loaders[dest]
        const page = loader ? loader.item : null
        if (!page)
            return false
        if (page.depth !== undefined && page.depth > 1)
            return true
        const content = page.content
        return content !== undefined && content !== null && content.holdsState === true
    }
    onCurrentChanged: noteVisit(current)
    // Asking for the page shown again leaves what was opened over it.
    Connections {
        target: ShellController
        function onDestinationReselected(dest) {
            const loader = workspace.loaders[dest]
            const page = loader ? loader.item : null
            if (page && page.backToFirst !== undefined)
                page.backToFirst()
            keysLater.restart()
        }
        // The palette closed (it had the keys): they come back to the page.
        function onPaletteOpenChanged() {
            if (!ShellController.paletteOpen)
                keysLater.restart()
        }
    }
    // The keys are given once the switch and what closed with it have settled.
    Timer {
        id: keysLater
        interval: 0
        onTriggered: workspace.giveKeys()
    }
    // The page shown takes the keys when nothing else holds them: the focus was on a
    // page now hidden, on the frame around the workspace, on the rail or the palette,
    // or nowhere. The page's slot takes them (no ring: Tab goes on to the page's first
    // control), and a page that names where its keys go (`takeKeys`, the agent's
    // composer) is asked to put them there.
    function giveKeys() {
        const focused = workspace.Window.activeFocusItem
        const inside = (item, outer) => {
            for (let at = item; at; at = at.parent) {
                if (at === outer)
                    return true
            }
            return false
        }
        let free = !focused || !focused.visible || inside(focused, workspace) || inside(workspace, focused)
        for (let item = focused; item && !free; item = item.parent)
            free = item.objectName === "navRail" || item.objectName === "paletteLayer"
        const loader = workspace.loaders[workspace.current]
        const page = loader ? loader.item : null
        if (!free || !page || !loader.parent || !loader.parent.visible)
            return
        loader.parent.forceActiveFocus()
        const content = page.content
        if (content && typeof content.takeKeys === "function")
            content.takeKeys()
    }
    // A control the keys reach is scrolled into sight in every scrolled area and list
    // around it, by the least that shows it whole (its top first where it is taller than
    // the area): Tab on a long page (the settings) never leaves the ring below the fold.
    readonly property Item keysAt: Window.activeFocusItem
    onKeysAtChanged: keepInView(keysAt)
    function keepInView(item) {
        const margin = 8
        const into = (start, size, at, length, origin, content) => {
            let next = start
            if (at + length + margin > next + size)
                next = at + length + margin - size
            if (at - margin < next)
                next = at - margin
            return Math.max(origin, Math.min(next, origin + content - size))
        }
        for (let at = item ? item.parent : null; at; at = at.parent) {
            // A Flickable, a ListView or a GridView: it has a content item it moves.
            if (at.contentItem === undefined || at.contentY === undefined || at.flicking === undefined)
                continue
            const r = item.mapToItem(at.contentItem, 0, 0, item.width, item.height)
            if (at.contentHeight > at.height)
                at.contentY = into(at.contentY, at.height, r.y, r.height, at.originY, at.contentHeight)
            if (at.contentWidth > at.width)
                at.contentX = into(at.contentX, at.width, r.x, r.width, at.originX, at.contentWidth)
        }
    }
    Component.onCompleted: {
        const asked = page && page.arguments ? page.arguments.destination : undefined
        if (asked)
            ShellController.goToKey(asked)
        noteVisit(current)
        // What the start and the sign-in left behind goes back once the first page settles.
        DesktopMemory.releaseSoon()
    }

    Repeater {
        id: pageSlots
        model: 18
        delegate: Item {
            id: slot
            required property int index
            readonly property var info: ShellController.destinationInfo(index)
            readonly property bool built: workspace.kept.indexOf(index) >= 0
            readonly property bool shown: workspace.current === index
            // A page let go of stays, unseen, until a moment after the switch: taking
            // it down is no part of drawing the page shown instead.
            readonly property bool holding: built || releaseLater.running
            // The page made in this slot (any view: whether it covers the slot is asked).
            readonly property var made: pageLoader.item
            readonly property bool covering: shown && made !== null && made.coversPage === true
            objectName: "destinationPage_" + info.key
            width: holding ? workspace.width : 0
            height: holding ? workspace.height : 0
            visible: shown
            enabled: shown
            // A page hidden lets go of its decoded pictures (its state, listeners and
            // timers stay) and shows them again when it is shown.
            onShownChanged: {
                if (shown) {
                    keysLater.restart()
                    if (pageLoader.item)
                        DesktopMemory.showPictures(pageLoader.item)
                } else if (pageLoader.item) {
                    DesktopMemory.hidePictures(pageLoader.item)
                }
            }
            // Holding the keys itself, the slot hands Tab to the page's first control
            // and Shift+Tab to what comes before the page.
            // (A key from a control of the page passes by untouched.)
            Keys.onTabPressed: (event) => {
                const next = slot.Window.activeFocusItem === slot ? slot.nextItemInFocusChain(true) : null
                event.accepted = next !== null
                if (next)
                    next.forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onBacktabPressed: (event) => {
                const before = slot.Window.activeFocusItem === slot ? slot.nextItemInFocusChain(false) : null
                event.accepted = before !== null
                if (before)
                    before.forceActiveFocus(Qt.BacktabFocusReason)
            }

            Loader {
                id: pageLoader
                objectName: "destinationLoader_" + slot.info.key
                anchors.fill: parent
                onLoaded: ShellController.notePageBuilt()
                // Builds the page of this slot's destination when it is not built.
                function buildDestination() {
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
            Timer {
                id: releaseLater
                interval: workspace.releaseDelayMs
                onTriggered: if (!slot.built) pageLoader.source = ""
            }
            onBuiltChanged: {
                if (built) {
                    releaseLater.stop()
                    pageLoader.buildDestination()
                } else {
                    releaseLater.restart()
                }
            }
            Component.onCompleted: {
                workspace.loaders[index] = pageLoader
                if (built)
                    pageLoader.buildDestination()
            }
        }
    }
}

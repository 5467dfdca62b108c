import QtQuick
import QtQuick.Controls
import Quillmere

// One avatar's profile: the person's own current avatar when opened without
// arguments, anybody's when opened with "avatarId" (and "userId"). The header (cover,
// portrait with its halo, name, counts, description and actions) scrolls away above a
// tab bar that stays at the top, over the Posts, Music and Videos tabs. A private
// profile hidden from this viewer shows only its notice.
Item {
    id: screen
    objectName: "profileScreen"

    property var page: ({})
    readonly property var args: page && page.arguments ? page.arguments : ({})
    readonly property ProfileController controller: ctl
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "white"
    property int currentTab: 0
    // Where the page stood in each tab when the person left it (-1: not shown yet). The
    // header scrolls with every tab; below it each tab keeps its own place.
    property var tabOffsets: [-1, -1, -1]

    function switchTab(index) {
        if (index === currentTab)
            return
        tabOffsets[currentTab] = flick.contentY
        currentTab = index
        // A tab seen before comes back where it was left; a new one at its top, with the
        // header as far scrolled away as it was.
        const saved = tabOffsets[index]
        const wanted = saved >= 0 ? saved : Math.min(Math.max(flick.contentY, 0), header.height)
        flick.contentY = Math.max(0, Math.min(wanted, flick.contentHeight - flick.height))
    }

    ProfileController {
        id: ctl
        userId: screen.args.userId !== undefined ? String(screen.args.userId) : ""
        avatarId: screen.args.avatarId !== undefined ? String(screen.args.avatarId)
                  : (screen.args.id !== undefined ? String(screen.args.id) : "")
        onChatReady: (arguments) => Navigator.push("SchatScreen", arguments)
        onCloseRequested: if (Navigator.canGoBack()) Navigator.back()
        onEditorReady: (avatar) => editorHolder.setSource("ProfileEditorHost.qml", { avatar: avatar, controller: ctl })
    }

    // Framed by the desktop (its Profile page or a framed push), the frame brings its own
    // menu, player and assistant; on the phone layout the page carries them.
    readonly property bool framed: page !== null && page !== undefined && page.frame !== undefined

    // An entry of the top menu: the journal's feed tab in the profile's place, or the page
    // it names pushed over the profile.
    function onMenuSelection(item) {
        const to = Object.assign({}, ctl.menuDestination(item))
        if (to.replace !== undefined)
            Navigator.replaceTop(to.replace, to.arguments || {}, false, to.transition !== "none")
        else if (to.screen !== undefined)
            Navigator.pushNamed(to.name, to.screen, to.arguments || {})
    }

    // The theme's page background, held still.
    ThemedBackground { animate: false }

    ProfilePrivateNotice {
        anchors.fill: parent
        visible: ctl.privateProfileHidden
        light: screen.light
    }

    Flickable {
        id: flick
        objectName: "profileBody"
        anchors.fill: parent
        visible: !ctl.privateProfileHidden
        contentHeight: header.height + tabBar.height + tabs.height + 32
        // It can be pulled down past its top (the posts and videos refresh), but it does
        // not bounce at its end.
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        onContentYChanged: {
            const extent = contentHeight - height
            if (extent > 0 && contentY > 0)
                tabs.scrolled(contentY, extent)
        }
        PointHandler {
            readonly property real sceneY: point.scenePosition.y
            onActiveChanged: profileRefresh.follow(active, point.scenePosition.y)
            onSceneYChanged: if (active) profileRefresh.follow(true, sceneY)
        }

        ProfileHeader {
            id: header
            width: flick.width
            controller: ctl
        }
        // Between the header and the tabs' content, so that the keys reach it in the
        // order the page reads; pinned at the top once the header has scrolled away
        // (drawn over the content it stands on).
        ProfileTabBar {
            id: tabBar
            z: 2
            width: flick.width
            y: Math.max(header.height, flick.contentY)
            currentTab: screen.currentTab
            onSelected: (index) => {
                const again = index === 0 && screen.currentTab !== 0
                screen.switchTab(index)
                if (again)
                    tabs.revealPosts()
            }
        }
        ProfileTabs {
            id: tabs
            y: header.height + tabBar.height
            width: flick.width
            controller: ctl
            currentTab: screen.currentTab
            // Scrolled to its end, the page shows the tabs' content and its 32 below.
            viewHeight: flick.height - tabBar.height - 32
        }
    }

    // Pulling the page down starts the posts or the videos over; the disc turns on the
    // sheet background until the reload is over. The music tab has no refresh.
    PullRefreshIndicator {
        id: profileRefresh
        objectName: "profileRefresh"
        parent: flick
        list: flick
        enabled: tabs.refreshable
        visible: tabs.refreshable && opacity > 0.01
        disc: AppTheme.sheetBackground
        busy: tabs.refreshing
        // After this turn: a reload changes the page's extent, which the pull is read from.
        onRefresh: () => { Qt.callLater(() => tabs.pullRefresh()) }
    }

    // The owner's bottom bar on "profile" (the phone layout's; a guest has none).
    Loader {
        active: !screen.framed && !ctl.isGuest
        anchors.bottom: parent.bottom
        width: parent.width
        sourceComponent: CommonBottomNavBar { objectName: "profileBottomBar"; tab: "profile" }
    }
    // The phone layout's frame: the collapsed player's place over the page, the player
    // over everything while expanded, the top menu (opened by its edge; the profile has no
    // button of its own) and the assistant's button.
    Loader {
        objectName: "profileFrame"
        anchors.fill: parent
        active: !screen.framed
        sourceComponent: Item {
            MusicPlayerPlace { id: playerPlace }
            MusicPlayerHandOver { place: playerPlace }
            Item { id: collapsedPlace; objectName: "profilePlayerCollapsedPlace"; anchors.fill: parent }
            Item { id: expandedPlace; objectName: "profilePlayerExpandedPlace"; anchors.fill: parent }
            GlobalMusicPlayerOverlay {
                objectName: "profilePlayerOverlay"
                parent: playerPlace.expanded ? expandedPlace : collapsedPlace
                anchors.fill: parent
            }
            CommonTopMenuDrawer {
                objectName: "profileMenu"
                onSelected: (item) => screen.onMenuSelection(item)
            }
            FloatingAIAssistantButton {}
        }
    }

    // The avatar editor over the profile; the profile reloads after a change or a deletion.
    Loader {
        id: editorHolder
        anchors.fill: parent
        z: 10
    }
    Connections {
        target: editorHolder.item
        ignoreUnknownSignals: true
        function onDone() { editorHolder.source = "" }
    }
}

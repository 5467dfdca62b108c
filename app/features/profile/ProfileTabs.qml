// qmllint disable unqualified
// The lazily made tabs' components read the tabs' id: Qt 6.4 cannot make a Loader's
// inline component of a file with bound components ("Component is not ready").
import QtQuick
import QtQuick.Controls
import Quillmere

// The three tabs under the header, built once the profile knows the avatar's id; Music
// and Videos are made when first shown, and a tab keeps its state while another one is
// shown.
Item {
    id: tabs
    objectName: "profileTabs"
    required property ProfileController controller
    property int currentTab: 0
    // The height the page leaves the tabs' content below the pinned tab bar.
    property real viewHeight: 0
    readonly property bool ready: controller.avatarName.length > 0 && controller.targetAvatarId.length > 0

    height: !ready ? 120 : (currentTab === 0 ? posts.height : currentTab === 1 ? music.height : videos.height)

    // The page was scrolled to `position` of its `extent`: posts and music ask for their
    // next page from 80 % of the way on, videos from 600 before the end.
    function scrolled(position, extent) {
        if (!ready)
            return
        if (currentTab === 0 && position >= 0.8 * extent)
            posts.model.loadMore()
        else if (currentTab === 1 && music.model && position >= 0.8 * extent)
            music.model.loadMore()
        else if (currentTab === 2 && videos.model && position >= extent - 600)
            videos.model.loadMore()
    }
    // A pull starts the posts or the videos over; posts on screen stay until the new
    // first page replaces them.
    readonly property bool refreshable: ready && (currentTab === 0 || (currentTab === 2 && videos.model !== null))
    readonly property bool refreshing: currentTab === 0 ? posts.model.isLoading
                                       : currentTab === 2 && videos.model ? videos.model.isRefreshing : false
    function pullRefresh() {
        if (!ready)
            return
        if (currentTab === 0)
            posts.model.refresh()
        else if (currentTab === 2 && videos.model)
            videos.model.refresh()
    }
    function revealPosts() { posts.model.refreshOnReveal() }

    BusyIndicator {
        objectName: "profileTabsSpinner"
        anchors.centerIn: parent
        visible: !tabs.ready
        running: visible
        palette.dark: AppTheme.isLightMode ? "#1A1A2E" : "white"
        palette.text: AppTheme.isLightMode ? "#1A1A2E" : "white"
    }
    ProfilePostsTab {
        id: posts
        width: tabs.width
        visible: tabs.ready && tabs.currentTab === 0
        active: tabs.ready
        avatarId: tabs.controller.targetAvatarId
        avatarName: tabs.controller.avatarName
        avatarImageUrl: tabs.controller.avatarImageUrl
    }
    // Music and Videos are built the first time they are shown and kept after: a
    // profile opens with its header and posts only (the videos' menu and dialog are the
    // dearest part of a first open).
    Loader {
        id: music
        readonly property bool shown: tabs.ready && tabs.currentTab === 1
        readonly property ProfileMusicModel model: item ? (item as ProfileMusicTab).model : null
        width: tabs.width
        visible: shown
        active: false
        onShownChanged: if (shown) active = true
        sourceComponent: ProfileMusicTab {
            width: tabs.width
            active: music.shown
            avatarId: tabs.controller.targetAvatarId
        }
    }
    Loader {
        id: videos
        readonly property bool shown: tabs.ready && tabs.currentTab === 2
        readonly property ProfileVideosModel model: item ? (item as ProfileVideosTab).model : null
        width: tabs.width
        visible: shown
        active: false
        onShownChanged: if (shown) active = true
        sourceComponent: ProfileVideosTab {
            width: tabs.width
            active: videos.shown
            avatarId: tabs.controller.targetAvatarId
            avatarName: tabs.controller.avatarName
            avatarImageUrl: tabs.controller.avatarImageUrl
            isGuest: tabs.controller.isGuest
            viewHeight: tabs.viewHeight
        }
    }
}

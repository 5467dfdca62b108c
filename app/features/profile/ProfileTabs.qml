import QtQuick
import QtQuick.Controls
import Quillmere

// The three tabs under the header, built once the profile knows the avatar's id; Music
// and Videos read nothing until they are first shown, and a tab keeps its state while
// another one is shown.
Item {
    id: tabs
    objectName: "profileTabs"
    required property ProfileController controller
    property int currentTab: 0
    readonly property bool ready: controller.avatarName.length > 0 && controller.targetAvatarId.length > 0

    height: !ready ? 120 : (currentTab === 0 ? posts.height : currentTab === 1 ? music.height : videos.height)

    function nearEnd() {
        if (!ready)
            return
        if (currentTab === 0)
            posts.model.loadMore()
        else if (currentTab === 1)
            music.model.loadMore()
        else
            videos.model.loadMore()
    }
    function revealPosts() { posts.model.refreshOnReveal() }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !tabs.ready
        running: visible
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
    ProfileMusicTab {
        id: music
        width: tabs.width
        visible: tabs.ready && tabs.currentTab === 1
        active: tabs.ready && tabs.currentTab === 1
        avatarId: tabs.controller.targetAvatarId
    }
    ProfileVideosTab {
        id: videos
        width: tabs.width
        visible: tabs.ready && tabs.currentTab === 2
        active: tabs.ready && tabs.currentTab === 2
        avatarId: tabs.controller.targetAvatarId
        avatarName: tabs.controller.avatarName
        avatarImageUrl: tabs.controller.avatarImageUrl
        isGuest: tabs.controller.isGuest
    }
}

// qmllint disable unqualified
// The list's header, footer and cards read the page's ids: Qt 6.4 cannot make a
// ListView's inline header of a file with bound components ("Component is not ready").
import QtQuick
import Quillmere

// The public feed: the composer bar, then one card per post of the current avatar's
// home timeline, with the next page asked for at 80 % of the scroll extent, pull to
// refresh, a banner offering new posts while the reader is away from the top, and
// its own loading and empty states. The posts, the paging and the remembered scroll
// position belong to the feed controller, which outlives the page.
Item {
    id: view
    objectName: "journalFeedView"
    property var page: ({})
    readonly property JournalFeedController feed: FeedViews.controller()
    readonly property bool empty: feed.feedEntries.count === 0
    property int bannerCount: 0
    property bool atTop: true
    // A screen over the feed (the post page, a video) hides every card.
    property bool covered: false

    signal openPost(var entry)
    signal openVideo(var entry, var player, real position)
    signal openProfile(var entry)
    // The person's own scrolling of the list: from where to where, and the range its
    // content rests in (top to end).
    signal scrolled(real fromY, real toY, real top, real end)

    // The cards' visible shares, worked out in one pass once the list has moved (or
    // its cards were laid out), not by a binding in every card on every frame.
    function measureCards() {
        if (!measure.running)
            measure.start()
    }
    onCoveredChanged: measureCards()
    Timer {
        id: measure
        interval: 0
        onTriggered: FeedViews.updateVisibleShares(list, view.covered)
    }

    function scrollToTop() {
        scrollAnimation.from = list.contentY
        scrollAnimation.start()
        bannerCount = 0
        feed.showNewPosts()
    }

    Component.onCompleted: {
        if (feed.savedScrollOffset > 0)
            restoreOffset.start()
        if (feed.feedEntries.count === 0)
            feed.requestFeed(false)
    }

    // Back to where the reader left the feed, once the first frame is laid out.
    Timer {
        id: restoreOffset
        interval: 0
        onTriggered: list.contentY = list.originY + view.feed.savedScrollOffset
    }
    Component.onDestruction: view.feed.savedScrollOffset = list.contentY - list.originY

    Connections {
        target: view.feed
        function onNewPostsChanged() {
            if (view.feed.newPostsCount > 0 && !view.atTop)
                view.bannerCount = view.feed.newPostsCount
        }
    }

    QmLoading {
        objectName: "feedLoading"
        anchors.centerIn: parent
        size: 24
        stroke: 2.5
        color: "#1D9BF0"
        visible: view.feed.isLoading && view.empty
    }

    ListView {
        id: list
        objectName: "feedList"
        anchors.fill: parent
        visible: !(view.feed.isLoading && view.empty)
        clip: true
        model: view.feed.feedEntries
        boundsBehavior: Flickable.DragOverBounds
        cacheBuffer: 600
        // Cards that scroll away are kept and given the next posts, not made anew.
        reuseItems: true
        header: FeedComposerSlot {
            avatarUrl: view.feed.currentAvatarImageUrl
            onCreatorClosed: view.feed.requestFeed(true)
        }
        footer: Item {
            width: list.width
            height: footerBody.height + 80
            FeedListFooter {
                id: footerBody
                loading: view.feed.isLoading
                hasMore: view.feed.hasMore
                empty: view.empty
            }
        }
        delegate: JournalFeedItem {
            width: list.width
            covered: view.covered
            Component.onCompleted: view.measureCards()
            ListView.onReused: view.measureCards()
            onOpenPost: (post) => view.openPost(post)
            onOpenVideo: (post, player, position) => view.openVideo(post, player, position)
            onOpenMenu: (post) => menu.open(post)
            // The author's picture or name opens their profile.
            onOpenProfile: (post) => {
                view.openProfile(post)
                Navigator.push("ProfileScreen", FeedViews.profileArguments(post), true)
            }
        }
        onHeightChanged: view.measureCards()
        onContentHeightChanged: view.measureCards()
        property real lastY: 0
        onContentYChanged: {
            if (moving)
                view.scrolled(lastY, contentY, originY, originY + contentHeight - height)
            lastY = contentY
            view.measureCards()
            const top = FeedViews.isAtTop(contentY - originY)
            if (top !== view.atTop) {
                view.atTop = top
                if (top) {
                    view.bannerCount = 0
                    view.feed.clearNewPostsIndicator()
                }
            }
            if (FeedViews.wantsNextPage(contentY - originY, contentHeight - height, view.feed.isLoading, view.feed.hasMore))
                view.feed.requestFeed(false)
        }
        PointHandler {
            readonly property real sceneY: point.scenePosition.y
            onActiveChanged: feedRefresh.follow(active, point.scenePosition.y)
            onSceneYChanged: if (active) feedRefresh.follow(true, sceneY)
        }
        NumberAnimation on contentY { id: scrollAnimation; running: false; to: list.originY; duration: 400; easing.type: Easing.OutCubic }
    }

    // Pulling the list down reloads the feed; the disc turns in the accent colour
    // until the reload is over.
    PullRefreshIndicator {
        id: feedRefresh
        objectName: "feedRefresh"
        parent: list
        list: list
        busy: view.feed.isLoading
        disc: "transparent"
        rim: "transparent"
        onRefresh: view.feed.requestResync()
    }

    Column {
        objectName: "feedEmpty"
        visible: view.empty && !view.feed.isLoading
        anchors { horizontalCenter: parent.horizontalCenter; verticalCenter: parent.verticalCenter }
        width: Math.min(parent.width - 48, 360)
        spacing: 12
        QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf15c"; size: 44; color: "#71767B" }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Welcome to your feed"
            font.family: QmDt.fontFamily; font.pixelSize: 20; font.bold: true
            color: AppTheme.isLightMode ? "#1A1A2E" : "#FFFFFF"
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Post something, or follow a few people and their posts will show up here."
            font.family: QmDt.fontFamily; font.pixelSize: 14
            color: "#71767B"
        }
    }

    Rectangle {
        objectName: "feedNewPostsBanner"
        visible: view.bannerCount > 0
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 16 }
        height: 36
        width: bannerRow.implicitWidth + 28
        radius: 18
        color: "#1D9BF0"
        SoftShadow {
            objectName: "feedNewPostsShadow"
            z: -1
            anchors.fill: parent
            radius: parent.radius
            offsetY: 3
            blur: 10
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        Row {
            id: bannerRow
            anchors.centerIn: parent
            spacing: 8
            readonly property color ink: AppTheme.isLightMode ? "#1A1A2E" : "#FFFFFF"
            QmFaIcon { text: "\uf062"; size: 13; color: bannerRow.ink }
            Text {
                objectName: "feedNewPostsText"
                text: FeedViews.bannerText(view.bannerCount)
                font.family: QmDt.fontFamily; font.pixelSize: 14; font.bold: true
                color: bannerRow.ink
            }
        }
        QmTapArea { anchors.fill: parent; name: FeedViews.bannerText(view.bannerCount); onTapped: view.scrollToTop() }
    }

    FeedPostMenu { id: menu }
}

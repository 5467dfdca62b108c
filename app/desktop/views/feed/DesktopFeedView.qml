import QtQuick
import Quillmere

// The workspace's Feed page: the header with its one action (Refresh, or the number
// of new posts waiting), the phone-layout feed in a 780 px column and, from 1120 px of
// body width on, the right rail.
Item {
    id: view
    objectName: "desktopFeedView"
    property var page: ({})
    readonly property JournalFeedController feed: FeedViews.controller()
    readonly property bool showsRail: FeedViews.showsRail(body.width)

    Rectangle { anchors.fill: parent; color: QmDt.contentBg }

    QmPageHeader {
        id: header
        objectName: "feedPageHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: "Feed"
        subtitle: "What people on Quillmere are thinking about"
        actions: [
            QmGhostButton {
                objectName: "feedHeaderAction"
                active: view.feed.newPostsCount >= 1
                label: view.feed.newPostsCount >= 1 ? view.feed.newPostsCount + " new" : "Refresh"
                icon: view.feed.newPostsCount >= 1 ? "\uf062" : "\uf021"
                onTapped: {
                    if (view.feed.newPostsCount >= 1)
                        view.feed.showNewPosts()
                    else
                        view.feed.requestFeed(true)
                }
            }
        ]
    }

    Item {
        id: body
        objectName: "feedBody"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

        Item {
            id: column
            objectName: "feedColumn"
            width: Math.min(780, body.width)
            height: parent.height
            JournalFeedView {
                anchors.fill: parent
                covered: detail.status === Loader.Ready || fullVideo.status === Loader.Ready
                onOpenPost: (post) => detail.setSource("qrc:/qt/qml/Quillmere/features/main/view/Journal/feed/JournalEntryDetailView.qml", { entry: post })
                onOpenVideo: (post, player, position) => fullVideo.setSource("qrc:/qt/qml/Quillmere/features/main/view/Journal/feed/FeedVideoPlayerScreen.qml", { item: post, handedPlayer: player, seekPosition: position })
            }
            // The post page over the feed, in the same column.
            Loader {
                id: detail
                objectName: "feedPostPage"
                anchors.fill: parent
                z: 10
                // The post page comes in as a pushed screen does: a fade.
                onLoaded: fadeIn.restart()
                NumberAnimation {
                    id: fadeIn
                    target: detail.item
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 190
                    easing.type: Easing.OutCubic
                }
            }
            Connections {
                target: detail.item
                ignoreUnknownSignals: true
                function onClosed() { detail.source = "" }
            }
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: QmDt.border }
        }
        Loader {
            objectName: "feedRailLoader"
            x: column.width
            width: 340
            height: parent.height
            active: view.showsRail
            source: "FeedRightRail.qml"
        }
    }

    // A post's video over the whole page; closing it hands the player back to its card.
    Loader {
        id: fullVideo
        objectName: "feedFullVideo"
        anchors.fill: parent
        z: 20
    }
    Connections {
        target: fullVideo.item
        ignoreUnknownSignals: true
        function onClosed() { fullVideo.source = "" }
    }
}

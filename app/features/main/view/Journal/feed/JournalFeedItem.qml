// qmllint disable unqualified
// The media slots' components read the card's id: Qt 6.4 cannot make a Loader's inline
// component of a file with bound components ("Component is not ready").
import QtQuick
import Quillmere

// One post of the public feed as a card: picture, name and age, the text (25 lines at
// most), the badge, the media and the action row. It draws the controller's shared
// entry of the post, so a like or a comment made anywhere shows here at once, and it
// reports its visible share in the list for the impression counting. The keys coming
// to any of its controls scroll the list so the card (its top, if taller) shows.
FocusScope {
    id: card
    // A card put aside for reuse is no post's card and is not drawn.
    objectName: pooled ? "" : "feedCard_" + postId
    visible: !pooled

    // The shared entry (a map QML binds to).
    required property var entry
    // Another screen lies over the feed: nothing of the card is seen.
    property bool covered: false
    readonly property var post: entry ? entry : ({})
    readonly property string postId: post.id !== undefined ? String(post.id) : ""
    readonly property bool light: AppTheme.isLightMode
    readonly property color grey: light ? "#74747E" : "#71767B"
    readonly property color ink: light ? "#1A1A2E" : "#FFFFFF"
    readonly property var badge: FeedViews.badgeInfo(post.sourceType || "", post.contentType || "")
    readonly property string media: FeedViews.cardMedia(post)
    readonly property var pictures: FeedViews.pictures(post)
    readonly property string author: FeedViews.authorName(post)
    // The share of the card inside its list's viewport, set by the list as it scrolls
    // (FeedViews.updateVisibleShares), 0 when covered or outside a list.
    property real visibleShare: 0
    // Put aside by the list for another post: seen nowhere, playing nothing.
    property bool pooled: false

    signal openPost(var entry)
    signal openVideo(var entry, var player, real position)
    signal openMenu(var entry)
    signal openProfile(var entry)

    implicitHeight: column.implicitHeight + 24
    onVisibleShareChanged: FeedViews.reportVisibility(postId, visibleShare)
    Component.onDestruction: FeedViews.reportVisibility(postId, 0)
    ListView.onPooled: {
        pooled = true
        visibleShare = 0
    }
    ListView.onReused: pooled = false
    onActiveFocusChanged: if (activeFocus) card.revealInList()
    function revealInList() {
        const view = card.ListView.view
        if (!view)
            return
        const top = card.mapToItem(view.contentItem, 0, 0).y
        const bottom = top + Math.min(card.height, view.height)
        if (top < view.contentY)
            view.contentY = top
        else if (bottom > view.contentY + view.height)
            view.contentY = bottom - view.height
    }

    // Up and Down on the card move the keys to the card before or after it in the list,
    // scrolled into view (no further than the first and the last).
    function takeTheKeys() { openArea.forceActiveFocus(Qt.TabFocusReason) }
    function keysToNeighbour(by: int) {
        const view = card.ListView.view
        if (!view)
            return
        const at = view.indexAt(card.x + 1, card.y + 1)
        const target = at + by
        if (at < 0 || target < 0 || target >= view.count)
            return
        view.positionViewAtIndex(target, ListView.Contain)
        const next = view.itemAtIndex(target) as JournalFeedItem
        if (next)
            next.takeTheKeys()
    }

    // A click, Enter or Space opens the post. Any post with a video opens the player, a
    // music post with a video address too.
    QmTapArea {
        id: openArea
        objectName: "feedCardOpen"
        anchors.fill: parent
        cursorShape: Qt.ArrowCursor
        name: "Post by " + card.author
        description: card.post.text || ""
        ringColor: QmDt.accent
        ringRadius: 0
        onTapped: FeedViews.isVideoPost(card.post) ? card.openVideo(card.entry, null, -1) : card.openPost(card.entry)
        Keys.onUpPressed: card.keysToNeighbour(-1)
        Keys.onDownPressed: card.keysToNeighbour(1)
        // Left and Right turn the card's pictures, where it has more than one.
        Keys.onLeftPressed: if (pictures.item) (pictures.item as FeedMedia).turn(-1)
        Keys.onRightPressed: if (pictures.item) (pictures.item as FeedMedia).turn(1)
    }

    Rectangle {
        id: picture
        objectName: "feedCardAvatar"
        x: 16; y: 12
        width: 40; height: 40; radius: 20
        color: card.light ? "#EEEEEE" : "#2F3336"
        clip: true
        Image {
            anchors.fill: parent
            source: card.post.userAvatar || ""
            sourceSize.width: 80
            sourceSize.height: 80
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        QmFaIcon {
            anchors.centerIn: parent
            text: "\uf007"
            size: 18
            color: card.light ? "#78787F" : "#9B9B9B"
            visible: !(card.post.userAvatar && card.post.userAvatar.length > 0)
        }
        QmTapArea {
            objectName: "feedCardAvatarTap"
            anchors.fill: parent
            name: card.author
            description: FeedViews.profileReachable(card.post) ? "Open the profile" : "Open the post"
            ringColor: QmDt.accent
            ringRadius: width / 2
            onTapped: FeedViews.profileReachable(card.post) ? card.openProfile(card.entry) : card.openPost(card.entry)
        }
    }

    Column {
        id: column
        anchors { left: picture.right; leftMargin: 12; right: parent.right; rightMargin: 16; top: parent.top; topMargin: 12 }
        spacing: 8

        Item {
            width: parent.width
            height: 22
            Row {
                spacing: 0
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - more.width
                Text {
                    objectName: "feedCardAuthor"
                    text: card.author
                    font.family: QmDt.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                    color: card.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    width: Math.min(implicitWidth, parent.width - age.width - mark.width)
                    // The name answers a tap as the picture does.
                    MouseArea {
                        objectName: "feedCardAuthorTap"
                        anchors.fill: parent
                        onClicked: FeedViews.profileReachable(card.post) ? card.openProfile(card.entry) : card.openPost(card.entry)
                    }
                }
                VerifiedMarkFor {
                    id: mark
                    objectName: "feedCardVerified"
                    anchors.verticalCenter: parent.verticalCenter
                    userId: card.post.userId || ""
                    // A post that carries the answer decides without a look-up.
                    knownVerified: card.post.authorVerified === undefined || card.post.authorVerified === null
                                   ? undefined : card.post.authorVerified === true
                    markSize: VerifiedMark.MarkSize.Small
                    tappable: true
                    leadingGap: 3
                }
                Text {
                    id: age
                    objectName: "feedCardAge"
                    text: " · " + FeedViews.formatTimeAgo(card.post.createdAt)
                    font.family: QmDt.fontFamily
                    font.pixelSize: 15
                    color: card.grey
                }
            }
            Item {
                id: more
                objectName: "feedCardMore"
                width: 28; height: 22
                anchors.right: parent.right
                QmFaIcon { anchors.centerIn: parent; text: "\uf141"; size: 14; color: card.grey }
                QmTapArea {
                    objectName: "feedCardMoreTap"
                    anchors.fill: parent
                    name: "More options"
                    ringColor: QmDt.accent
                    ringRadius: 6
                    onTapped: card.openMenu(card.entry)
                }
            }
        }

        Text {
            objectName: "feedCardText"
            width: parent.width
            visible: text.length > 0
            text: DisplayText.decodeHtmlEntities(card.post.content || "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 25
            elide: Text.ElideRight
            lineHeight: 1.35
            font.family: QmDt.fontFamily
            font.pixelSize: 15
            color: card.ink
        }

        Row {
            objectName: "feedCardBadge"
            visible: card.badge.shown === true
            spacing: 4
            QmFaIcon { text: card.badge.icon || ""; size: 11; color: card.badge.color || card.grey }
            Text {
                objectName: "feedCardBadgeLabel"
                text: card.badge.label || ""
                font.family: QmDt.fontFamily
                font.pixelSize: 12
                color: card.badge.color || card.grey
            }
        }

        // Only the media the post has is made, and over the frames after the card's
        // own (its text and frame show at once), in a slot of the height it will take.
        Item {
            objectName: "feedCardPicturesSlot"
            width: parent.width
            visible: card.media === "pictures"
            height: card.media !== "pictures" ? 0 : (pictures.status === Loader.Ready ? pictures.height
                                                  : (card.pictures.length === 1 ? 200 : Math.min(400, width)))
            Loader {
                id: pictures
                width: parent.width
                active: card.media === "pictures"
                asynchronous: true
                sourceComponent: FeedMedia {
                    objectName: "feedCardPictures"
                    urls: card.pictures
                }
            }
        }

        // A card put aside for reuse lets its player go.
        Item {
            objectName: "feedCardVideoSlot"
            width: parent.width
            visible: card.media === "video"
            height: card.media !== "video" ? 0 : (video.status === Loader.Ready ? video.height : Math.min(400, width * 9 / 16))
            Loader {
                id: video
                width: parent.width
                active: card.media === "video" && !card.pooled
                asynchronous: true
                sourceComponent: FeedCardVideo {
                    objectName: "feedCardVideo"
                    active: true
                    postId: card.postId
                    videoUrl: card.post.videoUrl || ""
                    stillUrl: card.pictures.length > 0 ? card.pictures[0] : (card.post.thumbnailUrl || "")
                    visibleShare: card.visibleShare
                    onTapped: (player, position) => card.openVideo(card.entry, player, position)
                }
            }
        }

        Item {
            objectName: "feedCardMusicSlot"
            width: parent.width
            visible: card.media === "music"
            height: card.media !== "music" ? 0 : (music.status === Loader.Ready ? music.height : Math.min(width, 320))
            Loader {
                id: music
                width: parent.width
                active: card.media === "music" && !card.pooled
                asynchronous: true
                sourceComponent: FeedMusicPlayer {
                    objectName: "feedCardMusic"
                    postId: card.postId
                    audioUrl: card.post.audioUrl || ""
                    coverUrl: card.pictures.length > 0 ? card.pictures[0] : ""
                    title: card.post.title || ""
                    artist: card.post.avatarName || card.post.userName || "Unknown Artist"
                    durationMs: card.post.durationMs
                    sourceId: card.post.sourceId || ""
                    avatarId: card.post.avatarId || ""
                    pauseWhenHidden: true
                    covered: card.covered
                    visibleShare: card.visibleShare
                }
            }
        }

        FeedActionBar {
            width: parent.width
            commentCount: card.post.commentsCount || 0
            likeCount: card.post.likesCount || 0
            liked: card.post.viewerHasLiked === true
            grey: card.grey
            onComment: card.openPost(card.entry)
            onRepost: QmToast.showInfoToast("Repost feature coming soon!")
            onLike: FeedViews.controller().requestToggleLike(card.postId)
            onShare: {
                if (FeedViews.sharePost(card.postId, card.author))
                    QmToast.showCopiedToast("Link copied")
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.feedDividerColor
    }
}

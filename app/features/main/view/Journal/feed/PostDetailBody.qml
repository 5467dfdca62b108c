import QtQuick
import Quillmere

// The post itself at the top of its page: author and age, the whole text, its pictures
// or its song, the action row and, without comments, the invitation to start.
Item {
    id: body
    // The page that holds it (its post, controller and colours).
    required property var host
    signal commentRequested()
    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        x: 16
        width: body.width - 32
        spacing: 12
        topPadding: 12
        Text {
            objectName: "postDetailAuthor"
            text: FeedViews.authorName(body.host.post) + "  ·  " + FeedViews.formatTimeAgo(body.host.post.createdAt)
            font.family: QmDt.fontFamily; font.pixelSize: 15; font.bold: true
            color: body.host.ink
        }
        Text {
            objectName: "postDetailText"
            width: parent.width
            text: body.host.post.content || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.35
            font.family: QmDt.fontFamily; font.pixelSize: 16
            color: body.host.ink
        }
        FeedMedia {
            objectName: "postDetailMedia"
            width: parent.width
            detail: true
            visible: urls.length > 0
            urls: FeedViews.isMusicPost(body.host.post) ? [] : FeedViews.pictures(body.host.post)
        }
        FeedMusicPlayer {
            objectName: "postDetailMusic"
            readonly property bool shown: FeedViews.isMusicPost(body.host.post)
            width: parent.width
            height: shown ? implicitHeight : 0
            visible: shown
            postId: body.host.postId
            audioUrl: shown ? (body.host.post.audioUrl || "") : ""
            coverUrl: FeedViews.pictures(body.host.post).length > 0 ? FeedViews.pictures(body.host.post)[0] : ""
            title: body.host.post.title || ""
            artist: body.host.post.avatarName || body.host.post.userName || "Unknown Artist"
            durationMs: body.host.post.durationMs
            sourceId: shown ? (body.host.post.sourceId || "") : ""
            avatarId: body.host.post.avatarId || ""
            fullBleed: true
        }
        Text {
            objectName: "postDetailDate"
            visible: text.length > 0
            text: FeedViews.fullDateLine(body.host.post.createdAt)
            font.family: QmDt.fontFamily; font.pixelSize: 14
            color: body.host.grey
        }
        Rectangle { width: parent.width; height: 1; color: AppTheme.feedDividerColor }
        // Replies and likes when there are any, and the post's strongest energy centres.
        Item {
            id: stats
            objectName: "postDetailStats"
            readonly property int replies: body.host.post.commentsCount || 0
            readonly property int likes: body.host.post.likesCount || 0
            readonly property var dots: FeedViews.energyColors(body.host.post.chakraScores, AppTheme.isLightMode)
            visible: replies > 0 || likes > 0 || dots.length > 0
            width: parent.width
            height: visible ? 20 : 0
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 16
                // Each count in bold ink, then its word in grey: plain texts, no markup.
                Row {
                    objectName: "postDetailReplies"
                    visible: stats.replies > 0
                    readonly property string text: repliesCount.text + " " + repliesWord.text
                    spacing: 4
                    Text {
                        id: repliesCount
                        text: FeedViews.formatCount(stats.replies)
                        font.family: QmDt.fontFamily; font.pixelSize: 14; font.bold: true
                        color: body.host.ink
                    }
                    Text {
                        id: repliesWord
                        text: "Replies"
                        font.family: QmDt.fontFamily; font.pixelSize: 14
                        color: body.host.grey
                    }
                }
                Row {
                    objectName: "postDetailLikes"
                    visible: stats.likes > 0
                    readonly property string text: likesCount.text + " " + likesWord.text
                    spacing: 4
                    Text {
                        id: likesCount
                        text: FeedViews.formatCount(stats.likes)
                        font.family: QmDt.fontFamily; font.pixelSize: 14; font.bold: true
                        color: body.host.ink
                    }
                    Text {
                        id: likesWord
                        text: "Likes"
                        font.family: QmDt.fontFamily; font.pixelSize: 14
                        color: body.host.grey
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: stats.dots
                    delegate: Rectangle {
                        objectName: "postDetailEnergyDot"
                        required property string modelData
                        width: 8; height: 8; radius: 4
                        color: modelData
                    }
                }
            }
        }
        Rectangle { visible: stats.visible; width: parent.width; height: 1; color: AppTheme.feedDividerColor }
        FeedActionBar {
            width: parent.width
            commentCount: body.host.post.commentsCount || 0
            likeCount: body.host.post.likesCount || 0
            liked: body.host.post.viewerHasLiked === true
            grey: body.host.grey
            onComment: body.commentRequested()
            onRepost: QmToast.showInfoToast("Repost feature coming soon!")
            onLike: {
                if (body.host.feed.threadSynced)
                    body.host.feed.requestToggleLike(body.host.postId)
                else
                    body.host.refuseUnsynced("Cannot like unsynced entry")
            }
            onShare: {
                if (FeedViews.sharePost(body.host.postId, FeedViews.authorName(body.host.post), "[post]"))
                    QmToast.showCopiedToast("Link copied")
            }
        }
        Rectangle { width: parent.width; height: 1; color: AppTheme.feedDividerColor }
        Text {
            objectName: "postDetailRepliesHeader"
            text: "Replies"
            font.family: QmDt.fontFamily; font.pixelSize: 16; font.bold: true
            color: body.host.ink
        }
        Text {
            objectName: "postDetailRepliesFailed"
            visible: body.host.feed.threadFailed
            width: parent.width
            topPadding: 16
            horizontalAlignment: Text.AlignHCenter
            text: "Failed to load replies"
            font.family: QmDt.fontFamily; font.pixelSize: 14
            color: body.host.grey
        }
        Item {
            width: parent.width
            height: 56
            visible: !body.host.feed.threadFailed && !body.host.feed.threadLoaded
            QmSpinner {
                objectName: "postDetailRepliesLoading"
                anchors.centerIn: parent
                width: 24; height: 24
                strokeWidth: 2.5
                running: parent.visible
                color: body.host.grey
            }
        }
        Column {
            objectName: "postDetailNoComments"
            visible: !body.host.feed.threadFailed && body.host.feed.threadLoaded
                     && body.host.feed.threadComments.length === 0
            width: parent.width
            topPadding: 16
            spacing: 6
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uf075"
                font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 28
                color: body.host.grey
            }
            Text {
                objectName: "postDetailNoRepliesTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No replies yet"
                font.family: QmDt.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold
                color: body.host.grey
            }
            Text {
                objectName: "postDetailNoRepliesHint"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Be the first to reply"
                font.family: QmDt.fontFamily; font.pixelSize: 13
                color: Qt.alpha(body.host.grey, 0.7)
            }
        }
    }
}

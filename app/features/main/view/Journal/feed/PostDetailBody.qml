pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The post itself at the top of its page: author and age, the whole text, its pictures
// or its song, the action row and, without comments, the invitation to start.
Item {
    id: body
    // The page that holds it (its post, controller and colours).
    required property var host
    signal commentRequested()
    function act(key) {
        if (key === "reply") {
            body.commentRequested()
        } else if (key === "repost") {
            QmToast.showInfoToast("Repost feature coming soon!")
        } else if (key === "like") {
            if (body.host.feed.threadSynced)
                body.host.feed.requestToggleLike(body.host.postId)
            else
                body.host.refuseUnsynced("Cannot like unsynced entry")
        } else if (key === "share") {
            if (FeedViews.sharePost(body.host.postId, FeedViews.postUserName(body.host.post), "[post]"))
                QmToast.showCopiedToast("Link copied")
        }
    }
    implicitHeight: column.implicitHeight + 12
    // The author row, whose share on screen counts the post's impression.
    readonly property Item authorRow: author

    // A tap the post's controls do not take clears the keyboard focus.
    MouseArea {
        anchors.fill: parent
        onClicked: body.host.forceActiveFocus()
    }

    Column {
        id: column
        x: 16
        width: body.width - 32
        spacing: 12
        topPadding: 12
        // The author: picture, name and verified mark, and the follow pill for an author
        // the person may follow. A linkable author's picture and name open the profile.
        Item {
            id: author
            objectName: "postDetailAuthorRow"
            readonly property var post: body.host.post
            readonly property string avatarId: post.avatarId ? String(post.avatarId) : (post.avatar_id ? String(post.avatar_id) : "")
            readonly property bool linkable: FeedViews.authorLinkable(post)
            readonly property string picture: post.userAvatar ? String(post.userAvatar) : ""
            width: parent.width
            height: 44
            function openProfile() {
                if (author.linkable)
                    body.host.profileRequested(author.avatarId)
            }
            Rectangle {
                id: authorPicture
                objectName: "postDetailAuthorPicture"
                width: 44; height: 44; radius: 22
                color: "#2F3336"
                QmRoundImage {
                    id: authorImage
                    objectName: "postDetailAuthorImage"
                    anchors.fill: parent
                    source: author.picture
                    sourceWidth: 88
                    visible: status === Image.Ready
                }
                QmFaIcon {
                    objectName: "postDetailAuthorIcon"
                    anchors.centerIn: parent
                    visible: author.picture.length === 0 || authorImage.status === Image.Error
                    text: "\uf007"
                    size: 20
                    color: "#9B9B9B"
                }
                // The thin ring over the picture's edge.
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 1
                    border.color: AppTheme.dividerColor
                }
                MouseArea {
                    objectName: "postDetailAuthorPictureTap"
                    anchors.fill: parent
                    enabled: author.linkable
                    cursorShape: author.linkable ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: author.openProfile()
                }
            }
            Row {
                anchors { left: authorPicture.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
                width: parent.width - authorPicture.width - 12 - (follow.visible ? follow.width + 12 : 0)
                Text {
                    objectName: "postDetailAuthor"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - authorMark.width)
                    text: FeedViews.postUserName(author.post)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: QmDt.fontFamily; font.pixelSize: 16; font.bold: true
                    color: body.host.ink
                    MouseArea {
                        objectName: "postDetailAuthorTap"
                        anchors.fill: parent
                        enabled: author.linkable
                        cursorShape: author.linkable ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: author.openProfile()
                    }
                }
                VerifiedMarkFor {
                    id: authorMark
                    objectName: "postDetailVerified"
                    anchors.verticalCenter: parent.verticalCenter
                    userId: author.post.userId ? String(author.post.userId) : ""
                    knownVerified: author.post.authorVerified === undefined ? undefined : author.post.authorVerified === true
                    markSize: VerifiedMark.MarkSize.Medium
                    leadingGap: 4
                }
            }
            FeedFollowState {
                id: followState
                avatarId: author.linkable && !FeedViews.isOwnPost(author.post) ? author.avatarId : ""
            }
            Rectangle {
                id: follow
                objectName: "postDetailFollow"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                visible: followState.offered
                width: followLabel.implicitWidth + 28
                height: 30
                radius: 15
                color: body.host.light ? "#0F1419" : "#EFF3F4"
                Text {
                    id: followLabel
                    anchors.centerIn: parent
                    text: "Follow"
                    font.family: QmDt.fontFamily; font.pixelSize: 14; font.bold: true
                    color: body.host.light ? "#FFFFFF" : "#0F1419"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: followState.follow()
                }
            }
        }
        Text {
            objectName: "postDetailText"
            width: parent.width
            text: DisplayText.decodeHtmlEntities(body.host.post.content || "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.4
            font.family: QmDt.fontFamily; font.pixelSize: 17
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
            width: parent.width
            height: 20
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
                        text: FeedViews.formatPageCount(stats.replies)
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
                        text: FeedViews.formatPageCount(stats.likes)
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
        Rectangle { width: parent.width; height: 1; color: AppTheme.feedDividerColor }
        // Reply, repost, like and share spread over the width: icons alone, each in a
        // round press area.
        Row {
            id: actions
            objectName: "postDetailActions"
            width: parent.width
            height: 40
            Repeater {
                model: [{ name: "feedActionComment", glyph: "\uf075", key: "reply" },
                        { name: "feedActionRepost", glyph: "\uf079", key: "repost" },
                        { name: "feedActionLike", glyph: "\uf004", key: "like" },
                        { name: "feedActionShare", glyph: "\uf1e0", key: "share" }]
                delegate: Item {
                    id: slot
                    required property var modelData
                    readonly property bool liked: modelData.key === "like" && body.host.post.viewerHasLiked === true
                    readonly property color tint: liked ? "#F91880" : "#71767B"
                    objectName: modelData.name
                    // Read by the views' tests as the card's action is.
                    readonly property bool active: liked
                    width: actions.width / 4
                    height: actions.height
                    Rectangle {
                        anchors.centerIn: parent
                        width: 36; height: 36; radius: 18
                        color: press.pressed ? Qt.rgba(slot.tint.r, slot.tint.g, slot.tint.b, 0.15) : "transparent"
                        Text {
                            objectName: slot.modelData.name + "Icon"
                            anchors.centerIn: parent
                            text: slot.modelData.glyph
                            font.family: AppTheme.iconFontFamily
                            font.styleName: slot.modelData.key !== "like" || slot.liked ? "Solid" : "Regular"
                            font.weight: slot.modelData.key !== "like" || slot.liked ? Font.Black : Font.Normal
                            font.pixelSize: 17
                            color: slot.tint
                        }
                        MouseArea {
                            id: press
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: body.act(slot.modelData.key)
                        }
                    }
                }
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

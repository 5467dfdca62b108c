// qmllint disable unqualified
// The list's header and its comment rows read the page's ids: Qt 6.4 cannot make a
// ListView's inline header in a file with bound components ("Component is not ready").
import QtQuick
import QtQuick.Controls
import Quillmere

// One post on a page of its own: the author, the whole text, its pictures, the
// action row and the live comment thread with a field to add one. It draws the same
// shared entry as the cards, so a like or a new comment shows on both. Opened by a
// link it is a page of its own, with the post under "post".
Rectangle {
    id: page
    objectName: "postDetailView"
    property var page: ({})
    readonly property var linked: page.page && page.page.arguments ? page.page.arguments : null
    property var entry: linked && linked.post ? linked.post : null
    // Read from the entry when the page opens; the post id moves once when the post is
    // found stored under another one.
    property string postId: ""
    // The page's own copy of the post, drawn while the feed holds no entry for the id.
    property var localEntry: ({})
    // Bumped when the feed registers or drops an entry: the shown post is looked up again.
    property int entryRevision: 0
    // The feed's shared entry for the id, else the page's own copy.
    readonly property var post: {
        const live = entryRevision >= 0 && postId.length > 0 ? feed.entryObject(postId) : null
        return live ? live : localEntry
    }
    readonly property JournalFeedController feed: FeedViews.controller()
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "#FFFFFF"
    readonly property color grey: light ? "#74747E" : "#71767B"
    readonly property real columnWidth: 780
    // Comments whose replies are open (lost with the page).
    property var expandedIds: ({})
    // Reply mode: the comment answered and its author; both empty outside it.
    property string replyingToId: ""
    property string replyingToName: ""
    // A comment's avatar or name was tapped: the avatar's id, else its name.
    signal profileRequested(string profile)
    signal closed()
    // Whether the page is on its way to its end (after a comment went out, or asked
    // for one): the thread moves under the pointer until it is over.
    readonly property bool gliding: scrollLater.running || glide.running

    function glideToEnd() {
        glide.from = scroller.contentY
        glide.to = Math.max(scroller.originY, scroller.originY + scroller.contentHeight - scroller.height)
        glide.restart()
    }
    function close() {
        closed()
        if (linked)
            Navigator.back()
    }

    color: QmDt.contentBg
    Component.onCompleted: {
        const given = entry ? entry : ({})
        postId = given.id !== undefined && given.id !== null ? String(given.id) : ""
        localEntry = FeedViews.postValues(given)
        const collection = given.sourceCollection ? String(given.sourceCollection) : ""
        const source = given.sourceId ? String(given.sourceId) : ""
        feed.openThread(postId, collection, source)
        feed.requestThreadAvatar()
        feed.verifyThreadEntry({ userId: given.userId, content: given.content })
        feed.requestThreadEntryCounts()
    }
    Component.onDestruction: {
        feed.openThread("")
        if (authorShare > 0)
            FeedViews.reportVisibility(postId, 0)
    }
    // The author row's share on screen, reported for the impression counting.
    property real authorShare: 0
    function measureAuthor() {
        const header = scroller.headerItem as PostDetailBody
        const share = header && page.postId.length > 0 ? FeedViews.visibleFraction(header.authorRow, scroller) : 0
        if (share === authorShare)
            return
        authorShare = share
        FeedViews.reportVisibility(postId, share)
    }
    // Likes and comments refused on a post that is not stored.
    function refuseUnsynced(message) {
        QmToast.showBottomSnackbar(message, "", "#E65100", 4000)
    }
    function setReplyMode(commentId, name) {
        replyingToId = commentId
        replyingToName = name
        // The field is not focused: the person taps it to type.
        page.forceActiveFocus()
    }
    function cancelReplyMode() {
        replyingToId = ""
        replyingToName = ""
    }
    function toggleReplies(commentId) {
        const open = Object.assign({}, expandedIds)
        if (open[commentId])
            delete open[commentId]
        else
            open[commentId] = true
        expandedIds = open
    }
    // The text stays in the field until the answer: a refused comment can be fixed.
    function submitComment() {
        if (!feed.threadSynced) {
            refuseUnsynced("Cannot comment on unsynced entry")
            return
        }
        if (composer.text.trim().length === 0 || feed.threadSubmitting)
            return
        feed.requestSendComment(composer.text, replyingToId)
    }
    // A page showing its own copy of the post (opened by a link, the feed holding no
    // entry for it) counts the comment there too; a missing count stands for
    // `missing`.
    function bumpLocalCount(delta, missing) {
        if (page.feed.entryObject(page.postId))
            return
        const copy = Object.assign({}, page.localEntry)
        const count = copy.commentsCount === undefined || copy.commentsCount === null ? missing : Number(copy.commentsCount)
        copy.commentsCount = count + delta
        page.localEntry = copy
    }
    function askDelete(commentId) {
        deleteDialog.commentId = commentId
    }
    onProfileRequested: (profile) => {
        console.info("[PostDetail] Opening the profile of avatar " + profile)
        if (!profile) {
            console.info("[PostDetail] Cannot open a profile: no avatar id")
            return
        }
        Navigator.push("ProfileScreen", { avatarId: profile })
    }
    Connections {
        target: page.feed
        function onCommentSent() {
            page.bumpLocalCount(1, 0)
            composer.text = ""
            page.cancelReplyMode()
            scrollLater.restart()
        }
        function onCommentDeleted(postId) {
            if (postId === page.postId)
                page.bumpLocalCount(-1, 1)
        }
        // The post is stored under another id: likes, shares and counts go to that one,
        // and the map the page was given carries it too.
        function onThreadEntryMoved(fromId, toId) {
            if (fromId !== page.postId)
                return
            if (page.entry)
                page.entry.id = toId
            const moved = Object.assign({}, page.localEntry)
            moved.id = toId
            page.localEntry = moved
            page.postId = toId
        }
        function onEntryCacheChanged(postId) {
            if (postId === page.postId)
                page.entryRevision++
        }
        function onThreadUnsynced() {
            QmToast.showBottomSnackbar("This entry is not synced with the server. Comments and likes are disabled.",
                                       "", "#E65100", 5000)
        }
    }

    Item {
        id: bar
        width: parent.width
        height: 48
        QmHoverable {
            objectName: "postDetailBack"
            x: 8; anchors.verticalCenter: parent.verticalCenter
            width: 36; height: 36; radius: 18
            onTapped: page.close()
            QmFaIcon { anchors.centerIn: parent; text: "\uf060"; size: 15; color: page.ink }
        }
        Text {
            x: 56; anchors.verticalCenter: parent.verticalCenter
            text: "Post"
            font.family: QmDt.fontFamily; font.pixelSize: 17; font.bold: true
            color: page.ink
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.feedDividerColor }
    }

    ListView {
        id: scroller
        objectName: "postDetailList"
        // The post and its thread keep to a reading column of at most 780 at the left.
        anchors { left: parent.left; top: bar.bottom; bottom: composer.top }
        width: Math.min(parent.width, page.columnWidth)
        clip: true
        // Only the comments on screen are made: a thread of hundreds opens at once.
        model: page.feed.threadComments
        header: PostDetailBody {
            host: page
            width: scroller.width
            // Reply: the page glides to its end, where the thread ends.
            onCommentRequested: page.glideToEnd()
        }
        footer: Item { width: 1; height: 20 }
        onContentYChanged: page.measureAuthor()
        onHeightChanged: page.measureAuthor()
        // The thread changed on the way to its end (a comment deleted, replies closed):
        // the glide heads for the end of now, not past it into nothing.
        onContentHeightChanged: if (glide.running) page.glideToEnd()
        onHeaderItemChanged: measureLater.restart()
        delegate: Item {
            id: entryColumn
            required property var modelData
            required property int index
            readonly property string key: "postComment_" + index
            readonly property var replies: modelData.replies || []
            readonly property bool open: page.expandedIds[modelData.id] === true
            objectName: key
            x: 16
            width: ListView.view.width - 32
            height: rows.implicitHeight
            // A tap on the thread that no control takes clears the keyboard focus.
            MouseArea {
                anchors.fill: parent
                onClicked: page.forceActiveFocus()
            }
            Column {
                id: rows
                width: parent.width
                bottomPadding: 4
                FeedCommentRow {
                    width: parent.width
                    key: entryColumn.key
                    comment: entryColumn.modelData
                    ink: page.ink; grey: page.grey
                    onLike: (id) => page.feed.requestToggleCommentLike(id)
                    onReply: (id, name) => page.setReplyMode(id, name)
                    onRemove: (id) => page.askDelete(id)
                    onOpenProfile: (profile) => page.profileRequested(profile)
                }
                Repeater {
                    // Replies are made only while their comment is open.
                    model: entryColumn.open ? entryColumn.replies : []
                    delegate: FeedCommentRow {
                        required property var modelData
                        required property int index
                        width: entryColumn.width
                        isReply: true
                        key: entryColumn.key + "_reply" + index
                        comment: modelData
                        ink: page.ink; grey: page.grey
                        onLike: (id) => page.feed.requestToggleCommentLike(id)
                        onRemove: (id) => page.askDelete(id)
                        onOpenProfile: (profile) => page.profileRequested(profile)
                    }
                }
                Item {
                    visible: entryColumn.replies.length > 0
                    width: parent.width
                    height: visible ? 26 : 0
                    Rectangle { x: 46; anchors.verticalCenter: parent.verticalCenter; width: 20; height: 1; color: page.grey }
                    Text {
                        objectName: entryColumn.key + "Replies"
                        x: 74; anchors.verticalCenter: parent.verticalCenter
                        text: entryColumn.open ? "Hide replies"
                              : "View " + entryColumn.replies.length + " " + (entryColumn.replies.length === 1 ? "reply" : "replies")
                        font.family: QmDt.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
                        color: "#1D9BF0"
                        TapHandler { onTapped: page.toggleReplies(entryColumn.modelData.id) }
                    }
                }
            }
        }
    }

    // After a comment went out the list grows once the live list brings it: the page
    // then glides to its end.
    Timer {
        id: scrollLater
        interval: 300
        onTriggered: {
            if (!scroller.visible)
                return
            glide.from = scroller.contentY
            glide.to = Math.max(scroller.originY, scroller.originY + scroller.contentHeight - scroller.height)
            glide.restart()
        }
    }
    Timer {
        id: measureLater
        interval: 0
        onTriggered: page.measureAuthor()
    }
    NumberAnimation {
        id: glide
        target: scroller
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }

    FeedCommentInput {
        id: composer
        anchors { left: parent.left; bottom: parent.bottom }
        width: Math.min(parent.width, page.columnWidth)
        submitting: page.feed.threadSubmitting
        avatarUrl: page.feed.threadAvatarUrl
        replyingToName: page.replyingToName
        ink: page.ink; grey: page.grey
        onSubmit: page.submitComment()
        onCancelReply: page.cancelReplyMode()
    }

    // Asks before a comment is deleted; a tap beside the dialog answers nothing.
    Rectangle {
        id: deleteDialog
        objectName: "postCommentDeleteDialog"
        property string commentId: ""
        anchors.fill: parent
        visible: commentId.length > 0
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea { anchors.fill: parent; onClicked: deleteDialog.commentId = "" }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 340)
            height: dialogColumn.implicitHeight + 40
            radius: 16
            color: AppTheme.sheetBackground
            MouseArea { anchors.fill: parent }
            Column {
                id: dialogColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                spacing: 12
                Text {
                    objectName: "postCommentDeleteTitle"
                    text: "Delete Comment?"
                    font.family: QmDt.fontFamily; font.pixelSize: 17; font.bold: true
                    color: page.ink
                }
                Text {
                    objectName: "postCommentDeleteText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "This comment will be permanently deleted."
                    font.family: QmDt.fontFamily; font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    QmHoverable {
                        objectName: "postCommentDeleteCancel"
                        width: 76; height: 32; radius: 8
                        onTapped: deleteDialog.commentId = ""
                        Text { anchors.centerIn: parent; text: "Cancel"; color: page.ink; font.family: QmDt.fontFamily; font.pixelSize: 14 }
                    }
                    QmHoverable {
                        objectName: "postCommentDeleteConfirm"
                        width: 76; height: 32; radius: 8
                        onTapped: {
                            const id = deleteDialog.commentId
                            deleteDialog.commentId = ""
                            page.feed.requestDeleteComment(id)
                        }
                        Text { anchors.centerIn: parent; text: "Delete"; color: "#F4212E"; font.family: QmDt.fontFamily; font.pixelSize: 14; font.bold: true }
                    }
                }
            }
        }
    }
}

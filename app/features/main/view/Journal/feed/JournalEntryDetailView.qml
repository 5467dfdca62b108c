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
    readonly property var post: entry ? entry : ({})
    readonly property string postId: post.id !== undefined ? String(post.id) : ""
    readonly property JournalFeedController feed: FeedViews.controller()
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "#FFFFFF"
    readonly property color grey: light ? "#74747E" : "#71767B"
    signal closed()

    function close() {
        closed()
        if (linked)
            Navigator.back()
    }

    color: QmDt.contentBg
    onPostIdChanged: {
        feed.openThread(postId)
        feed.verifyThreadEntry({ userId: post.userId, content: post.content })
    }
    Component.onDestruction: feed.openThread("")
    // Likes and comments refused on a post that is not stored.
    function refuseUnsynced(message) {
        QmToast.showBottomSnackbar(message, "", "#E65100", 4000)
    }
    Connections {
        target: page.feed
        // The post is stored under another id: likes and comments go to that one.
        function onThreadEntryMoved(fromId, toId) {
            if (fromId !== page.postId)
                return
            const moved = Object.assign({}, page.post)
            moved.id = toId
            page.entry = moved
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
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: composer.top }
        clip: true
        // Only the comments on screen are made: a thread of hundreds opens at once.
        model: page.feed.threadComments
        header: PostDetailBody {
            host: page
            width: scroller.width
            onCommentRequested: field.forceActiveFocus()
        }
        footer: Item { width: 1; height: 24 }
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "postComment_" + index
            x: 16
            width: ListView.view.width - 32
            height: commentText.y + commentText.height + 10
            Text {
                id: who
                x: row.modelData.reply ? 28 : 0
                text: row.modelData.name + "  ·  " + row.modelData.age
                font.family: QmDt.fontFamily; font.pixelSize: 13; font.bold: true
                color: page.ink
            }
            Text {
                id: commentText
                objectName: row.objectName + "Text"
                x: who.x; y: who.height + 2
                width: row.width - x - 40
                text: row.modelData.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: QmDt.fontFamily; font.pixelSize: 14
                color: page.ink
            }
            QmHoverable {
                objectName: row.objectName + "Delete"
                visible: row.modelData.own === true
                anchors.right: parent.right
                width: 28; height: 28; radius: 14
                onTapped: page.feed.requestDeleteComment(row.modelData.id)
                QmFaIcon { anchors.centerIn: parent; text: "\uf1f8"; size: 12; color: page.grey }
            }
        }
    }

    Rectangle {
        id: composer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 56
        color: QmDt.panelBg
        Rectangle { width: parent.width; height: 1; color: AppTheme.feedDividerColor }
        TextField {
            id: field
            objectName: "postCommentField"
            anchors { left: parent.left; right: send.left; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 8 }
            placeholderText: "Post your reply"
            placeholderTextColor: page.grey
            color: page.ink
            font.family: QmDt.fontFamily
            background: Rectangle { radius: 8; color: QmDt.inputBg; border.width: 1; border.color: QmDt.border }
            onAccepted: send.tapped()
        }
        QmHoverable {
            id: send
            objectName: "postCommentSend"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            width: 72; height: 32; radius: 16
            enabled: field.text.trim().length > 0
            onTapped: {
                if (!page.feed.threadSynced) {
                    page.refuseUnsynced("Cannot comment on unsynced entry")
                    return
                }
                page.feed.requestSendComment(field.text)
                field.text = ""
            }
            Rectangle {
                anchors.fill: parent; radius: 16
                color: send.enabled ? "#1D9BF0" : Qt.rgba(0x1D / 255, 0x9B / 255, 0xF0 / 255, 0.4)
                Text { anchors.centerIn: parent; text: "Reply"; color: "white"; font.family: QmDt.fontFamily; font.bold: true; font.pixelSize: 14 }
            }
        }
    }
}

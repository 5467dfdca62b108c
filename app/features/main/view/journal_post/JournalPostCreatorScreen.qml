pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The post creator: the app bar (back, post history, "Post Creator", a new post list
// and the avatar), the thread of composer cards with "Add Post (Thread)", and the
// bottom bar (copy all, clear all, Publish). It takes no arguments: every entry
// point opens the same empty thread.
Item {
    id: screen
    objectName: "journalPostCreatorScreen"

    property var page: ({})
    readonly property JournalPostCreatorController controller: creator
    readonly property bool light: AppTheme.isLightMode
    readonly property color themeLight: ["#4A9BD9", "#D4789C", "#D4944A"][Math.max(0, Math.min(2, AppTheme.colorTheme))]
    readonly property color themeDeep: ["#3874A3", "#9F5A75", "#946834"][Math.max(0, Math.min(2, AppTheme.colorTheme))]
    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    JournalPostCreatorController {
        id: creator
        onCloseRequested: {
            if (Navigator.canGoBack())
                Navigator.back()
        }
    }
    Component.onCompleted: creator.start()
    Component.onDestruction: creator.shown = false

    ThemedBackground {}

    // ---- app bar ----
    Item {
        id: appBar
        objectName: "postCreatorAppBar"
        width: parent.width
        height: QmScale.h(60)

        Item {
            id: back
            objectName: "postCreatorBack"
            x: QmScale.w(8)
            anchors.verticalCenter: parent.verticalCenter
            width: QmScale.w(40)
            height: width
            QmFaIcon { anchors.centerIn: parent; text: "\uf060"; size: QmScale.w(18); color: AppTheme.textPrimary }
            QmTapArea {
                objectName: "postCreatorBackTap"
                anchors.fill: parent
                name: "Back"
                ringRadius: width / 2
                onTapped: { if (Navigator.canGoBack()) Navigator.back() }
            }
        }
        GlassIconButton {
            id: history
            objectName: "postHistoryButton"
            anchors.left: back.right
            anchors.leftMargin: QmScale.w(4)
            anchors.verticalCenter: parent.verticalCenter
            icon: "\uf1da"
            size: 36
            tooltip: "Post History"
            onTap: {
                historyLoader.source = ""
                historyLoader.setSource("widgets/PostListHistorySheet.qml", { creator: creator })
            }
        }
        Text {
            objectName: "postCreatorTitle"
            anchors.left: history.right
            anchors.right: newList.left
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "Post Creator"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(18)
            font.bold: true
        }
        GlassIconButton {
            id: newList
            objectName: "newPostListButton"
            anchors.right: avatarCircle.left
            anchors.rightMargin: QmScale.w(10)
            anchors.verticalCenter: parent.verticalCenter
            icon: "\u002b"
            size: 36
            isPrimary: true
            tooltip: "New Post List"
            onTap: creator.createNewPostList()
        }
        Rectangle {
            id: avatarCircle
            objectName: "postCreatorAvatar"
            anchors.right: parent.right
            anchors.rightMargin: QmScale.w(14)
            anchors.verticalCenter: parent.verticalCenter
            width: QmScale.w(36)
            height: width
            radius: width / 2
            color: screen.withAlpha(screen.themeLight, 0.3)
            border.width: 2
            border.color: screen.withAlpha(screen.themeLight, 0.5)
            QmFaIcon {
                objectName: "postCreatorAvatarIcon"
                visible: creator.avatarImageUrl.length === 0 || avatarImage.status === Image.Error
                anchors.centerIn: parent
                text: "\uf007"
                size: QmScale.w(16)
                color: "white"
            }
            // Cut round by a painted path, which every scene graph draws (a mask effect
            // draws nothing on the software one).
            QmRoundImage {
                id: avatarImage
                objectName: "postCreatorAvatarImage"
                anchors.fill: parent
                anchors.margins: 2
                source: creator.avatarImageUrl
                visible: creator.avatarImageUrl.length > 0 && avatarImage.status === Image.Ready
            }
        }
    }

    // ---- the thread ----
    Flickable {
        id: posts
        objectName: "postsArea"
        anchors.top: appBar.bottom
        anchors.bottom: bottomBar.top
        width: parent.width
        contentHeight: thread.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onMovementStarted: forceActiveFocus()

        Column {
            id: thread
            x: QmScale.w(16)
            width: posts.width - QmScale.w(32)
            topPadding: QmScale.h(4)

            Column {
                objectName: "emptyState"
                visible: creator.postCount === 0
                width: parent.width
                topPadding: QmScale.h(120)
                spacing: QmScale.h(10)
                QmFaIcon { objectName: "emptyIcon"; anchors.horizontalCenter: parent.horizontalCenter; text: "\ue494"; size: QmScale.w(56); color: AppTheme.textSecondary }
                Text {
                    objectName: "emptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No posts yet"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(18)
                    font.bold: true
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Tap + to add a new post"
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                }
            }

            Repeater {
                model: creator.posts
                delegate: PostComposerCard {
                    required property var modelData
                    objectName: "post_" + index
                    width: thread.width
                    post: modelData
                    totalPosts: creator.postCount
                    onRemoveRequested: creator.removePost(index)
                    onSaveRequested: creator.saveAllPosts()
                    onRegenerateRequested: creator.regeneratePostText(index)
                    onAddMediaRequested: {
                        mediaLoader.source = ""
                        mediaLoader.setSource("widgets/PostAddMediaSheet.qml", { creator: creator, post: modelData, index: index })
                    }
                    onRemoveImageRequested: (j) => creator.removeImage(index, j)
                    onImageTapped: (j) => {
                        mediaLoader.source = ""
                        mediaLoader.setSource("widgets/PostImageDetailSheet.qml", { post: modelData, index: j })
                    }
                    onRemoveVideoRequested: (j) => creator.removeVideo(index, j)
                }
            }

            Rectangle {
                objectName: "addPostButton"
                visible: creator.postCount > 0
                width: parent.width
                height: QmScale.h(50)
                radius: QmScale.r(14)
                color: screen.withAlpha(screen.themeLight, screen.light ? 0.08 : 0.14)
                border.width: 1.5
                border.color: screen.withAlpha(screen.themeLight, 0.3)
                Row {
                    anchors.centerIn: parent
                    spacing: QmScale.w(8)
                    QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf055"; size: QmScale.w(16); color: AppTheme.accentInk }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Add Post (Thread)"
                        color: AppTheme.accentInk
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(14)
                        font.weight: Font.DemiBold
                    }
                }
                QmTapArea {
                    objectName: "addPostArea"
                    anchors.fill: parent
                    name: "Add Post (Thread)"
                    ringRadius: QmScale.r(14)
                    onTapped: creator.addNewPost()
                }
            }
            Item { width: 1; height: QmScale.h(100) }
        }
    }

    // ---- bottom bar ----
    Rectangle {
        id: bottomBar
        objectName: "postCreatorBottomBar"
        anchors.bottom: parent.bottom
        width: parent.width
        height: QmScale.h(72)
        color: screen.withAlpha(AppTheme.scaffoldBackground, 0.95)
        Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }

        Row {
            id: tools
            x: QmScale.w(16)
            anchors.verticalCenter: parent.verticalCenter
            spacing: QmScale.w(10)
            PostBottomIconButton {
                objectName: "copyAllButton"
                glyph: "\uf0c5"
                tooltip: "Copy all posts"
                onTapped: creator.copyAllPosts()
            }
            PostBottomIconButton {
                objectName: "clearAllButton"
                glyph: "\uf51a"
                tooltip: "Clear all posts"
                danger: true
                onTapped: clearDialog.open()
            }
        }
        Item {
            objectName: "publishButton"
            anchors.left: tools.right
            anchors.leftMargin: QmScale.w(12)
            anchors.right: parent.right
            anchors.rightMargin: QmScale.w(16)
            anchors.verticalCenter: parent.verticalCenter
            height: QmScale.h(48)
            opacity: creator.isPublishing ? 0.75 : 1
            Behavior on opacity { NumberAnimation { duration: 150 } }
            SoftShadow {
                anchors.fill: publishBox
                radius: publishBox.radius
                color: screen.withAlpha(screen.themeDeep, 0.35)
                offsetY: 4
                blur: 14
            }
            Rectangle {
                id: publishBox
                anchors.fill: parent
                radius: QmScale.r(14)
                color: screen.themeDeep
            }
            Row {
                visible: !creator.isPublishing
                anchors.centerIn: parent
                spacing: QmScale.w(8)
                QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf1d8"; size: QmScale.w(15); color: "white" }
                Text {
                    objectName: "publishLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Publish"
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(15)
                    font.bold: true
                }
            }
            BusyIndicator {
                objectName: "publishSpinner"
                visible: creator.isPublishing
                running: visible
                anchors.centerIn: parent
                width: QmScale.w(22)
                height: width
                palette.dark: "white"
                palette.text: "white"
            }
            QmTapArea {
                objectName: "publishArea"
                anchors.fill: parent
                anchors.margins: -3
                enabled: !creator.isPublishing
                name: "Publish"
                ringRadius: QmScale.r(14) + 3
                onTapped: creator.publish()
            }
        }
    }

    Loader { id: historyLoader }
    Loader { id: mediaLoader }

    PostClearAllDialog {
        id: clearDialog
        onCleared: creator.clearAll()
    }
}

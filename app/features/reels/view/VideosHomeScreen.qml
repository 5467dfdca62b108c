pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The videos home: a tall hero (the first video) with its Play and Info actions over
// the rows "Recommended For You" and "Trending Now"; a skeleton while the first
// videos load, the failure with "Try Again", and the signed-out empty state. A tap
// plays the row from the tapped video in the short-video feed, opened over this page.
Item {
    id: root
    objectName: "videosHomeScreen"

    property var page: ({})
    readonly property VideosHomeController controller: home
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#161616" : "white"
    readonly property color film: light ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
    readonly property real tileWidth: 122
    readonly property real tileHeight: tileWidth * 16 / 9
    readonly property real rowHeight: tileHeight + 44

    VideosHomeController {
        id: home
        onOpenFeed: root.openFeed()
    }
    Component.onCompleted: home.open()
    Component.onDestruction: home.close()

    function openFeed() {
        const args = { usePlaylist: true, initialIndex: 0 }
        if (root.page && root.page.frame)
            root.page.frame.push("features/reels/view/ReelsFeedScreen.qml", { options: args })
        else
            Navigator.push("ReelsFeedScreen", args, true)
    }
    function openProfile(creator) {
        const userId = (creator && creator.id ? String(creator.id) : "").trim()
        const avatarId = (creator && creator.avatarId ? String(creator.avatarId) : "").trim()
        if (userId === "" && avatarId === "")
            return
        Navigator.push("ProfileScreen", { userId: userId, avatarId: avatarId }, true)
    }

    Rectangle { anchors.fill: parent; color: root.light ? AppTheme.solidBackgroundColor : "black" }

    // ---- the content ----
    Flickable {
        id: content
        objectName: "videosHomeContent"
        anchors.fill: parent
        visible: home.body === "content"
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        onVerticalOvershootChanged: if (verticalOvershoot < -90 && !home.refreshing) home.pullToRefresh()
        Column {
            id: column
            width: content.width
            VideosHomeHero {
                objectName: "videosHomeHero"
                width: parent.width
                height: root.height * 0.74
                video: home.hero
                controller: home
                onPlay: home.playHero()
                onOpenCreator: creator => root.openProfile(creator)
            }
            VideosHomeRow {
                objectName: "videosHomeRecommended"
                width: parent.width
                title: "Recommended For You"
                ink: root.ink
                videos: home.firstRow
                controller: home
                tileWidth: root.tileWidth
                tileHeight: root.tileHeight
            }
            VideosHomeRow {
                objectName: "videosHomeTrending"
                width: parent.width
                title: "Trending Now"
                ink: root.ink
                videos: home.secondRow
                controller: home
                tileWidth: root.tileWidth
                tileHeight: root.tileHeight
            }
            Item { width: 1; height: 100 }
        }
    }

    // ---- the skeleton ----
    Column {
        objectName: "videosHomeSkeleton"
        anchors.fill: parent
        visible: home.body === "loading"
        spacing: 12
        Rectangle { width: parent.width; height: root.height * 0.74; color: root.film }
        Repeater {
            model: 2
            Column {
                id: skeletonRow
                required property int index
                x: 16
                spacing: 12
                Rectangle { width: skeletonRow.index === 0 ? 180 : 140; height: 18; radius: 4; color: root.film }
                Row {
                    spacing: 4
                    Repeater {
                        model: 4
                        Rectangle { width: 126; height: root.rowHeight - 44; radius: 10; color: root.film }
                    }
                }
            }
        }
    }

    // ---- the failure and the signed-out state ----
    Column {
        objectName: "videosHomeError"
        anchors.centerIn: parent
        visible: home.body === "error"
        spacing: 10
        QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf144"; size: 56; color: root.ink; opacity: 0.7 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Unable to load content"; color: root.ink; font.pixelSize: 18; font.weight: Font.DemiBold }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Check back later for new videos"; color: root.ink; opacity: 0.7; font.pixelSize: 14 }
        Button {
            objectName: "videosHomeTryAgain"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u21bb  Try Again"
            onClicked: home.tryAgain()
        }
    }
    Column {
        objectName: "videosHomeEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: home.body === "empty"
        spacing: 10
        QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf008"; size: 56; color: root.ink; opacity: 0.7 }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "No recommendations loaded"; color: root.ink; font.pixelSize: 18; font.weight: Font.DemiBold }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: "Pull down to load, or tap the refresh icon in the top-right."; color: root.ink; opacity: 0.7; font.pixelSize: 14 }
    }

    // ---- the refresh button ----
    Rectangle {
        objectName: "videosHomeRefresh"
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        width: 44
        height: 44
        radius: 22
        color: root.light ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(0, 0, 0, 0.38)
        BusyIndicator { anchors.centerIn: parent; width: 18; height: 18; visible: home.refreshing; running: visible }
        QmFaIcon { anchors.centerIn: parent; visible: !home.refreshing; text: "\uf2f1"; size: 16; color: root.ink }
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: home.refreshTapped() }
    }
}

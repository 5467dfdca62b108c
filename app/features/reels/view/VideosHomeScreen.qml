pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The videos home: a tall hero (the first video) with its Play and Info actions over
// the rows "Recommended For You" and "Trending Now"; a skeleton while the first
// videos load, the failure with "Try Again", and the signed-out empty state. A tap
// plays the row from the tapped video in the short-video feed, opened over this page.
// A change of body cross-fades.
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
        pageVisible: root.visible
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
    // Scrolls the page so that item (inside it) shows whole.
    function revealInContent(item: Item) {
        const top = item.mapToItem(content.contentItem, 0, 0).y
        const bottom = top + Math.min(item.height, content.height)
        if (top < content.contentY)
            content.contentY = top
        else if (bottom > content.contentY + content.height)
            content.contentY = bottom - content.height
    }
    Flickable {
        id: content
        objectName: "videosHomeContent"
        anchors.fill: parent
        opacity: home.body === "content" ? 1 : 0
        visible: opacity > 0
        enabled: home.body === "content"
        VideosHomeFade on opacity {}
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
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
                onInfo: infoSheet.openFor(home.hero)
            }
            SeriesRow {
                objectName: "loops-series-row"
                width: parent.width
                store: "videos"
                heading: "Series"
                ink: root.ink
                posterWidth: 122
                onOpenFeed: root.openFeed()
                onFailure: (title, text) => snack.show(title, text)
            }
            VideosHomeRow {
                id: videosHomeRecommended
                objectName: "videosHomeRecommended"
                width: parent.width
                onKeysArrived: root.revealInContent(videosHomeRecommended)
                title: "Recommended For You"
                ink: root.ink
                videos: home.firstRow
                controller: home
                tileWidth: root.tileWidth
                tileHeight: root.tileHeight
            }
            VideosHomeRow {
                id: videosHomeTrending
                objectName: "videosHomeTrending"
                width: parent.width
                onKeysArrived: root.revealInContent(videosHomeTrending)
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

    // Pulling the content down loads the grid again; the disc turns in the ink colour
    // on the screen's background until the reload is over.
    PullRefreshIndicator {
        objectName: "videosHomePullRefresh"
        parent: content
        list: content
        enabled: home.body === "content"
        disc: root.light ? AppTheme.solidBackgroundColor : "black"
        rim: "transparent"
        accent: root.ink
        busy: home.refreshing
        // After this turn: a reload changes the content's extent, which the pull is read from.
        onRefresh: () => { Qt.callLater(() => { if (!home.refreshing) home.pullToRefresh() }) }
    }

    // ---- the skeleton ----
    Column {
        objectName: "videosHomeSkeleton"
        anchors.fill: parent
        opacity: home.body === "loading" ? 1 : 0
        visible: opacity > 0
        VideosHomeFade on opacity {}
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
                        Rectangle { objectName: "videosHomeSkeletonTile"; width: 126; height: root.rowHeight; radius: 10; color: root.film }
                    }
                }
            }
        }
    }

    // ---- the failure and the signed-out state ----
    Column {
        objectName: "videosHomeError"
        anchors.centerIn: parent
        opacity: home.body === "error" ? 1 : 0
        visible: opacity > 0
        enabled: home.body === "error"
        VideosHomeFade on opacity {}
        spacing: 10
        QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf144"; size: 56; color: root.ink; opacity: 0.7 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Unable to load content"; color: root.ink; font.pixelSize: 18; font.weight: Font.DemiBold }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Check back later for new videos"; color: root.ink; opacity: 0.7; font.pixelSize: 14 }
        Button {
            id: tryAgain
            objectName: "videosHomeTryAgain"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try Again"
            onClicked: home.tryAgain()
            background: Rectangle { implicitWidth: 140; implicitHeight: 40; radius: 20; color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, tryAgain.down ? 0.16 : 0.10) }
            contentItem: Row {
                spacing: 8
                QmFaIcon {
                    objectName: "videosHomeTryAgainIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf021"
                    size: 14
                    color: root.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tryAgain.text
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: root.ink
                }
            }
        }
    }
    // Nobody signed in, or nothing published yet: both can be pulled to load again.
    Flickable {
        objectName: "videosHomeEmptyPull"
        anchors.fill: parent
        opacity: home.body === "empty" || home.body === "none" ? 1 : 0
        visible: opacity > 0
        enabled: home.body === "empty" || home.body === "none"
        VideosHomeFade on opacity {}
        contentWidth: width
        contentHeight: height
        boundsBehavior: Flickable.DragAndOvershootBounds
        onVerticalOvershootChanged: if (verticalOvershoot < -90 && !home.refreshing) home.pullToRefresh()
        Column {
            objectName: "videosHomeEmpty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 10
            QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf008"; size: 56; color: root.ink; opacity: 0.7 }
            Text {
                objectName: "videosHomeEmptyTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: home.body === "none" ? "No videos yet" : "No recommendations loaded"
                color: root.ink
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "videosHomeEmptyLine"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: home.body === "none" ? "When videos are published they show here. Choose the refresh button at the top right to look again."
                                           : "Choose the refresh button at the top right to load them."
                color: root.ink
                opacity: 0.7
                font.pixelSize: 14
            }
        }
    }

    // ---- the menu ----
    CommonTopMenuButton {
        objectName: "videosHomeMenuButton"
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.leftMargin: 12
        visible: !(root.page && root.page.frame !== undefined)
        iconColor: root.ink
        backgroundColor: root.light ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(0, 0, 0, 0.38)
        borderColor: root.light ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(1, 1, 1, 0.18)
        onTapped: root.openMenu()
    }
    // The side menu is made the first time it is opened and kept: it is the dearest
    // part of the page, and the workspace's frame shows no button for it.
    property CommonTopMenuDrawer menu: null
    function openMenu() {
        if (root.menu === null)
            root.menu = Qt.createComponent("VideosHomeMenu.qml").createObject(root, { controller: home }) as CommonTopMenuDrawer
        root.menu.open()
    }

    CommonBottomNavBar {
        anchors.bottom: parent.bottom
        width: parent.width
        tab: "videos"
        visible: false
    }
    FloatingAIAssistantButton {}

    // The description sheet, made the first time a video's Info is asked for.
    Loader {
        id: infoSheet
        anchors.fill: parent
        z: 30
        function openFor(video) {
            if (status === Loader.Null)
                setSource("VideosHomeInfoSheet.qml", { controller: home })
            const sheet = item as VideosHomeInfoSheet
            sheet.openFor(video)
        }
    }

    // A series that could not be opened.
    Rectangle {
        id: snack
        objectName: "videosHomeSnack"
        function show(title, text) {
            snackTitle.text = title
            snackText.text = text
            visible = true
            snackTimer.restart()
        }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: snackColumn.implicitHeight + 20
        radius: 10
        z: 40
        visible: false
        color: root.light ? "#2C2C2E" : "#3A3A3C"
        Column {
            id: snackColumn
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 2
            Text { id: snackTitle; color: "white"; font.pixelSize: 14; font.bold: true }
            Text { id: snackText; objectName: "videosHomeSnackText"; width: parent.width; wrapMode: Text.Wrap; color: "white"; font.pixelSize: 13 }
        }
        Timer { id: snackTimer; interval: 3000; onTriggered: snack.visible = false }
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
        BusyIndicator { objectName: "videosHomeRefreshSpinner"; anchors.centerIn: parent; width: 18; height: 18; visible: home.refreshing; running: visible; palette.dark: root.ink ; palette.text: root.ink}
        QmFaIcon { anchors.centerIn: parent; visible: !home.refreshing; text: "\uf2f1"; size: 16; color: root.ink }
        QmTapArea { anchors.fill: parent; ringRadius: width / 2; name: "Refresh"; onTapped: home.refreshTapped() }
    }
}

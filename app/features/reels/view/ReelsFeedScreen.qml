pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The vertical feed of short videos, one reel ("Loop") per page: the skeleton while
// the first reels load, the empty and failed states with "Try Again", and the pages
// themselves (ReelPage). Playback, paging and views are ReelsFeedController's. With
// a playlist installed by the opening screen it has a back button.
Item {
    id: root
    objectName: "reelsFeedScreen"

    property var page: ({})
    // Opening options: "initialIndex", "usePlaylist", "initialPositionMs", "loopId" and,
    // when opened from a feed post, "feedController" (the feed whose posts it shows).
    property var options: page && page.arguments ? page.arguments : ({})
    readonly property var feedController: options.feedController ? options.feedController : null
    readonly property ReelsFeedController controller: feed
    readonly property bool light: AppTheme.isLightMode

    ReelsFeedController {
        id: feed
        onMoveToPage: index => pages.moveTo(index)
        onFailure: (title, text) => snack.show(title, text)
        onOpenMusicLibrary: Navigator.push("MusicLibraryView", {}, true)
    }
    Component.onCompleted: feed.open(root.options)
    Component.onDestruction: feed.close()
    onVisibleChanged: feed.isActive = visible

    // A creator's profile, by user id and avatar id; nothing without an id.
    function openCreator(creator) {
        const userId = (creator && creator.id ? String(creator.id) : "").trim()
        if (userId === "")
            return
        feed.pauseAllVideosSync()
        const avatarId = creator.avatarId ? String(creator.avatarId).trim() : ""
        Navigator.push("ProfileScreen", { userId: userId, avatarId: avatarId }, true)
    }
    // An entry of the top menu: the journal's feed tab, or the page it names.
    function onMenuSelection(item) {
        const to = Object.assign({}, feed.menuDestination(item))
        if (to.replace !== undefined)
            Navigator.replaceTop(to.replace, to.arguments || {}, false, to.transition !== "none")
        else if (to.screen !== undefined)
            Navigator.pushNamed(to.name, to.screen, to.arguments || {})
    }
    function back() {
        feed.close()
        if (root.page && root.page.frame)
            root.page.frame.back()
        else
            Navigator.back()
    }

    Rectangle {
        anchors.fill: parent
        color: feed.count === 0 && feed.isLoading ? (root.light ? AppTheme.solidBackgroundColor : "black") : "black"
    }
    Image {
        anchors.fill: parent
        visible: feed.count > 0 || !feed.isLoading
        source: "qrc:/qt/qml/Quillmere/assets/images/SplashBackground_v2.svg"
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: width
        sourceSize.height: height
    }
    // On light chrome a veil of the page colour over the backdrop keeps the texts
    // readable; on dark chrome the backdrop shows as it is.
    Rectangle {
        objectName: "reelsBackdropVeil"
        anchors.fill: parent
        visible: root.light && (feed.count > 0 || !feed.isLoading)
        color: AppTheme.solidBackgroundColor
        opacity: feed.count > 0 ? 0.88 : 0.93
    }

    // The first load: two skeleton pages that cannot be swiped.
    Column {
        objectName: "reelsSkeleton"
        anchors.fill: parent
        visible: feed.isLoading && feed.count === 0
        Repeater {
            model: 2
            ReelSkeleton {
                width: root.width
                height: root.height
                light: root.light
            }
        }
    }

    // Nothing to show, or the first load failed.
    Column {
        objectName: "reelsEmptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 0
        visible: feed.count === 0 && !feed.isLoading
        QmFaIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
            text: feed.loadFailed ? "\uf0c2" : "\uf008"
            color: root.light ? "#8A8A8A" : Qt.rgba(1, 1, 1, 0.7)
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "reelsEmptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: feed.loadFailed ? "Something went wrong" : "No videos available"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: root.light ? "#1A1A1A" : "white"
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "reelsEmptyLine"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: feed.loadFailed ? "Unable to load videos. Please try again." : "Check back later for new content"
            font.pixelSize: 14
            color: root.light ? "#8A8A8A" : Qt.rgba(1, 1, 1, 0.7)
        }
        Item { width: 1; height: 24 }
        Button {
            id: tryAgain
            objectName: "reelsTryAgain"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try Again"
            onClicked: feed.retry()
            contentItem: Row {
                spacing: 8
                QmFaIcon {
                    objectName: "reelsTryAgainIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf021"
                    size: 14
                    color: tryAgain.palette.buttonText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tryAgain.text
                    font: tryAgain.font
                    color: tryAgain.palette.buttonText
                }
            }
        }
    }

    ListView {
        id: pages
        objectName: "reelsPages"
        anchors.fill: parent
        visible: feed.count > 0
        model: feed.reels
        orientation: ListView.Vertical
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: 0
        preferredHighlightEnd: height
        highlightMoveDuration: 300
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: Math.max(0, height)
        clip: true
        currentIndex: feed.currentIndex
        function moveTo(index) {
            if (index >= 0 && index < count)
                currentIndex = index
        }
        onCurrentIndexChanged: if (currentIndex !== feed.currentIndex && currentIndex >= 0) feed.onPageChanged(currentIndex)
        onMovementStarted: feed.onDragStarted()
        onMovementEnded: feed.onDragSettled(Math.round(contentY / Math.max(1, height)))
        delegate: ReelPage {
            width: pages.width
            height: pages.height
            controller: feed
            usePlaylist: feed.usePlaylist
            onOpenCreator: creator => root.openCreator(creator)
            onOpenComments: index => commentsSheet.openFor(index)
            onOpenShare: index => { if (feed.openShareSheet(index)) shareSheet.openFor(index) }
        }
    }

    // The back button of an opened playlist.
    Rectangle {
        objectName: "reelsBackButton"
        x: 12
        y: 8
        width: 42
        height: 42
        radius: 21
        color: Qt.rgba(0, 0, 0, 0.45)
        visible: feed.usePlaylist
        QmFaIcon { objectName: "reelsBackArrow"; anchors.centerIn: parent; text: "\uf060"; size: 22; color: "white" }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.back()
        }
    }

    // The menu button of the main feed (a playlist has its back button instead).
    CommonTopMenuButton {
        objectName: "reelsMenuButton"
        x: 12
        y: 8
        visible: !feed.usePlaylist
        iconColor: "white"
        backgroundColor: Qt.rgba(0, 0, 0, 0.45)
        borderColor: Qt.rgba(1, 1, 1, 0.18)
        onTapped: menu.open()
    }
    // The main feed's drawer and bottom bar; an opened playlist has neither (its drawer
    // never opens, not even from the edge).
    CommonTopMenuDrawer {
        id: menu
        interactive: !feed.usePlaylist
        onSelected: item => root.onMenuSelection(item)
    }
    Loader {
        objectName: "reelsBottomBar"
        anchors.bottom: parent.bottom
        width: parent.width
        active: !feed.usePlaylist
        // By address: a bound component cannot be made by a loader outside its own file.
        source: "qrc:/qt/qml/Quillmere/widgets/menu/CommonBottomNavBar.qml"
        onLoaded: item.tab = "videos"
    }
    FloatingAIAssistantButton {
        visible: !feed.usePlaylist
    }

    ReelShareSheet {
        id: shareSheet
        controller: feed
    }
    ReelCommentsSheet {
        id: commentsSheet
        feed: root.controller
        onFailure: (title, text) => snack.show(title, text)
        onOpenProfile: target => {
            if (target !== "")
                Navigator.push("ProfileScreen", { avatarId: target }, true)
        }
    }

    // A failure ("Failed to play audio track", "You must be logged in to comment").
    Rectangle {
        id: snack
        objectName: "reelsSnack"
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
        color: Qt.rgba(1, 0.23, 0.19, 0.4)
        Column {
            id: snackColumn
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 2
            Text { id: snackTitle; objectName: "reelsSnackTitle"; color: root.light ? "#161616" : "white"; font.pixelSize: 14; font.bold: true }
            Text { id: snackText; objectName: "reelsSnackText"; width: parent.width; wrapMode: Text.Wrap; color: root.light ? "#161616" : "white"; font.pixelSize: 13 }
        }
        Timer { id: snackTimer; interval: 3000; onTriggered: snack.visible = false }
    }
}

import QtQuick
import QtMultimedia
import Quillmere

// A feed post's video over the whole page: the card's own player goes on from where the
// card was (or a new one starts from the beginning) as the first video of the
// short-video feed, and the person swipes on into related ones. Until that feed is
// seeded the page is black with a small spinner. The feed's back arrow (or Escape)
// closes it, handing the player back to the card. Opened by a link it is a page of
// its own, with the post under "post".
Rectangle {
    id: screen
    objectName: "feedVideoPlayerScreen"
    property var page: ({})
    readonly property var linked: page && page.arguments ? page.arguments : null
    property var item: linked && linked.post ? linked.post : ({})
    // A host that makes the screen itself hands these over; a pushed page has them
    // among its arguments ("player", "position").
    property var handedPlayer: linked && linked.player ? linked.player : null
    property real seekPosition: linked && typeof linked.position === "number" ? linked.position : -1
    readonly property FeedVideoPlayer player: fullScreen
    signal closed()

    function close() {
        closed()
        if (linked)
            Navigator.back()
    }

    color: "black"
    focus: true
    Keys.onEscapePressed: screen.close()
    Component.onCompleted: fullScreen.open(screen.item, screen.handedPlayer, screen.seekPosition)
    Component.onDestruction: fullScreen.close()

    FeedVideoPlayer {
        id: fullScreen
        videoOutput: output
    }

    // The short-video feed on the post, pushed: a back arrow and the given list.
    QtObject {
        id: frame
        function back() { screen.close() }
    }
    Loader {
        id: reelsFeed
        objectName: "feedVideoReels"
        anchors.fill: parent
        z: 2
        active: fullScreen.ready && fullScreen.continuesInReels
        onActiveChanged: if (active) setSource("qrc:/qt/qml/Quillmere/features/reels/view/ReelsFeedScreen.qml", {
            page: { arguments: { initialIndex: 0, usePlaylist: true,
                                 initialPositionMs: screen.seekPosition >= 0 ? screen.seekPosition : 0,
                                 feedController: FeedViews.controller() },
                    frame: frame } })
    }

    VideoOutput {
        id: output
        objectName: "feedVideoFullOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    QmLoading {
        objectName: "feedVideoLoading"
        anchors.centerIn: parent
        size: 24
        visible: !fullScreen.ready
    }
}

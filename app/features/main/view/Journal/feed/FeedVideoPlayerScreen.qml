import QtQuick
import QtMultimedia
import Quillmere

// A feed post's video over the whole page: the card's own player goes on from where the
// card was (or a new one starts from the beginning). With the short-video feed at hand
// the post is its first video and the person swipes on into related ones; else the
// video plays here, a tap pauses and plays. The back arrow (or Escape) closes it,
// handing the player back to the card. Opened by a link it is a page of its own, with
// the post under "post".
Rectangle {
    id: screen
    objectName: "feedVideoPlayerScreen"
    property var page: ({})
    readonly property var linked: page && page.arguments ? page.arguments : null
    property var item: linked && linked.post ? linked.post : ({})
    property var handedPlayer: null
    property real seekPosition: -1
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

    MouseArea {
        anchors.fill: parent
        visible: !fullScreen.continuesInReels
        onClicked: fullScreen.togglePlay()
    }

    QmLoading {
        objectName: "feedVideoLoading"
        anchors.centerIn: parent
        size: 24
        visible: !fullScreen.ready || (!fullScreen.continuesInReels && fullScreen.hasPlayer && !fullScreen.initialized)
    }

    Rectangle {
        objectName: "feedVideoPaused"
        anchors.centerIn: parent
        width: 64; height: 64; radius: 32
        color: Qt.rgba(0, 0, 0, 0.5)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.35)
        visible: !fullScreen.continuesInReels && fullScreen.initialized && !fullScreen.playing
        QmFaIcon { anchors.centerIn: parent; anchors.horizontalCenterOffset: 3; text: "\uf04b"; size: 22; color: "white" }
    }

    Text {
        objectName: "feedVideoMissing"
        anchors.centerIn: parent
        visible: fullScreen.ready && !fullScreen.continuesInReels && !fullScreen.hasPlayer
        text: "This video can't be played."
        font.family: QmDt.fontFamily; font.pixelSize: 15
        color: "#9B9B9B"
    }

    Rectangle {
        objectName: "feedVideoBack"
        x: 16; y: 16
        width: 40; height: 40; radius: 20
        color: Qt.rgba(0, 0, 0, 0.55)
        QmFaIcon { anchors.centerIn: parent; text: "\uf060"; size: 16; color: "white" }
        visible: !fullScreen.continuesInReels
        MouseArea { anchors.fill: parent; onClicked: screen.close() }
    }

    Column {
        visible: !fullScreen.continuesInReels
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
        spacing: 6
        Text {
            objectName: "feedVideoCreator"
            text: fullScreen.creatorName
            font.family: QmDt.fontFamily; font.pixelSize: 15; font.bold: true
            color: "white"
        }
        Text {
            objectName: "feedVideoText"
            width: parent.width
            visible: text.length > 0
            text: fullScreen.sceneText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: QmDt.fontFamily; font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.85)
        }
    }
}

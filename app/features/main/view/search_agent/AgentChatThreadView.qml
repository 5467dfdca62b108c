import QtQuick
import QtQuick.Controls
import Quillmere

// The conversation thread: one lazy list of the thread's rows, centred at most 820
// wide. While a turn runs (and 45 s after) it holds its end in view as text streams,
// until the person scrolls towards the start; it takes hold again when they come
// back to the end or send a question.
ListView {
    id: list
    objectName: "chat_thread"
    property AgentChatScreen screen
    readonly property StreamFollow follow: screen ? screen.follow : null
    readonly property real distanceFromBottom: Math.max(0, contentHeight + originY - contentY - height + bottomMargin)
    property real lastContentY: 0

    clip: true
    model: screen ? screen.thread : null
    cacheBuffer: 1200
    bottomMargin: AgentChatPalette.u(24)
    boundsBehavior: Flickable.DragAndOvershootBounds
    reuseItems: false
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    // Qt 6.4's qmllint flags ids read from inside a delegate's component.
    // qmllint disable unqualified
    delegate: AgentThreadRow {
        width: list.width
        screen: list.screen
    }
    // qmllint enable unqualified

    function jumpToEnd() {
        list.positionViewAtEnd()
    }
    function scrollToEnd() {
        endAnimation.from = list.contentY
        list.positionViewAtEnd()
        endAnimation.to = list.contentY
        list.contentY = endAnimation.from
        endAnimation.restart()
    }

    NumberAnimation {
        id: endAnimation
        target: list
        property: "contentY"
        duration: 350
        easing.type: Easing.OutCubic
        onFinished: settle.pass = 0, settle.restart()
    }
    // Content that grew during the animation is caught by up to three more jumps.
    Timer {
        id: settle
        property int pass: 0
        interval: 16
        onTriggered: {
            if (list.distanceFromBottom > 8 && pass < 3) {
                list.jumpToEnd()
                pass += 1
                restart()
            }
        }
    }
    // The jump the follower asked for, once the frame that grew the content is laid out.
    Timer {
        id: afterFrame
        interval: 0
        onTriggered: {
            if (list.follow && list.follow.jumpDue(list.distanceFromBottom))
                list.jumpToEnd()
        }
    }
    Timer {
        id: afterQuery
        interval: 300
        onTriggered: list.scrollToEnd()
    }

    onContentHeightChanged: if (follow) follow.maybeJump()
    onHeightChanged: if (follow) follow.maybeJump()
    onContentYChanged: {
        const delta = contentY - lastContentY
        lastContentY = contentY
        if (follow && !endAnimation.running && delta !== 0)
            follow.scrollUpdate(delta, distanceFromBottom, draggingVertically)
    }
    onDraggingVerticallyChanged: if (follow) draggingVertically ? follow.pointerDown() : follow.pointerUp()
    Keys.onPressed: (event) => { if (follow) follow.keyPressed(event.key); event.accepted = false }

    // The mouse wheel counts as the person's scrolling; the wheel goes on to the list.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => { if (list.follow) list.follow.markUserInput(); wheel.accepted = false }
    }

    Connections {
        target: list.follow
        function onJumpWanted() { afterFrame.restart() }
    }
    Connections {
        target: list.screen
        function onRunningChanged() { list.follow.setRunning(list.screen.running, list.distanceFromBottom) }
        function onQuerySubmitted() { afterQuery.restart() }
    }
    // A conversation that opens shows its end at once: the view jumps to the end of
    // the first rows the thread gives it, without waiting for the scroll that follows
    // a question.
    property bool openedAtEnd: false
    Connections {
        target: list.screen ? list.screen.thread : null
        enabled: !list.openedAtEnd
        function onUpdated() {
            if (list.count === 0)
                return
            list.openedAtEnd = true
            list.positionViewAtEnd()
        }
    }
    Component.onCompleted: {
        if (follow) {
            follow.setRunning(screen.running, -1)
            follow.latch()
        }
        positionViewAtEnd()
    }
}

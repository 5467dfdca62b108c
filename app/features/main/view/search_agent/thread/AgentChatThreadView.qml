import QtQuick
import QtQuick.Controls
import Quillmere

// The conversation thread: one lazy list of the thread's rows, centred at most 820
// wide. While a turn runs (and 45 s after) it holds its end in view as text streams,
// until the person scrolls towards the start; it takes hold again when they come
// back to the end or send a question. Near its start (within 1.5 heights, at least
// 600 pixels) it asks for the older messages of the conversation; they go in above
// what is on screen without moving it, and a small ring at the top shows the load.
ListView {
    id: list
    objectName: "chat_thread"
    property AgentChatScreen screen
    readonly property StreamFollow follow: screen ? screen.follow : null
    readonly property var chat: screen ? screen.controller : null
    readonly property bool olderExist: chat !== null && chat.hasOlderMessages
    readonly property bool olderLoading: chat !== null && chat.isLoadingOlderMessages
    readonly property real distanceFromBottom: Math.max(0, contentHeight + originY - contentY - height + bottomMargin)
    property real lastContentY: 0

    clip: true
    model: screen ? screen.thread : null
    Accessible.role: Accessible.List
    Accessible.name: "Conversation"

    // Tells a screen reader words the moment they come (an answer that has ended): a
    // live alert shown anew with them.
    function announce(words) {
        announcer.visible = false
        announcer.words = words
        announcer.visible = true
    }
    Item {
        id: announcer
        objectName: "chat_announcer"
        property string words: ""
        visible: false
        width: 1
        height: 1
        Accessible.role: Accessible.AlertMessage
        Accessible.name: words
    }
    // Rows within half a screen beyond the viewport are kept built for smooth
    // scrolling (rows further off are let go: a long history keeps its model, not its
    // items), except while a conversation opens: its first frames build only the rows
    // on screen, and the buffer fills in a moment after they are shown. While an answer
    // streams with its end followed, the list builds only the rows on screen too: the
    // rows above would be let go again as the answer pushes them out, and the list
    // fills its buffer a moment after each piece that made rows, a frame of its own
    // (two frames for each piece that brings a screen of rows). The buffer fills once
    // the run has ended or the person scrolls away from the end.
    readonly property bool followingAStream: follow !== null && follow.running && follow.latched
    cacheBuffer: opening || followingAStream ? 0 : 400
    bottomMargin: QmScale.w(24)
    boundsBehavior: Flickable.DragAndOvershootBounds
    reuseItems: false
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    // The thread has no current row: without this the list's invisible highlight item
    // glides after its first row whenever rows above it change (older messages, a
    // growing answer), a frame each step for nothing on screen.
    currentIndex: -1
    highlightFollowsCurrentItem: false

    // The older-messages indicator: a 16 x 16 space with 12 above and below, holding a
    // small ring while older messages load.
    // qmllint disable unqualified
    header: Item {
        objectName: "older_messages_indicator"
        width: list.width
        height: list.olderExist ? 40 : 0
        visible: list.olderExist
        BusyIndicator {
            objectName: "older_messages_ring"
            anchors.centerIn: parent
            width: 16
            height: 16
            padding: 0
            running: list.olderLoading
            visible: list.olderLoading
        }
    }
    // qmllint enable unqualified

    function loadOlderIfNearStart() {
        if (!list.chat || !list.chat.hasOlderMessages || list.chat.isLoadingOlderMessages)
            return
        // While the end is held the person has not scrolled: only a thread that does not
        // fill the view is near its start. (The list's estimate of what lies above its
        // built rows is too rough to judge by before they have scrolled.)
        if (list.threadScroll && list.threadScroll.holdingEnd) {
            if (list.contentHeight > list.height)
                return
        } else if (list.contentY - list.originY >= Math.max(1.5 * list.height, 600)) {
            return
        }
        list.chat.threadHeldAtEnd = list.follow !== null && list.follow.latched && list.follow.following()
        list.chat.loadOlder()
    }
    // The check runs after the change that asked for it, not inside its notification.
    Timer {
        id: olderCheck
        interval: 0
        onTriggered: list.loadOlderIfNearStart()
    }

    // Qt 6.4's qmllint flags ids read from inside a delegate's component.
    // qmllint disable unqualified
    delegate: AgentThreadRow {
        width: list.width
        screen: list.screen
        openLogs: list.openLogs
    }
    // qmllint enable unqualified

    // The end is the end of the content below its bottom margin, which ListView's own
    // positioning leaves out.
    function jumpToEnd() {
        if (list.threadScroll) {
            list.threadScroll.jumpToEnd(list)
            return
        }
        list.positionViewAtEnd()
        list.contentY = Math.max(list.originY, list.originY + list.contentHeight + list.bottomMargin - list.height)
    }
    // The end glides in from at most a screen above it: from further up (the top of a
    // long answer) the list jumps that near first. A glide through rows nobody can read
    // would build the rows of every frame's place on the way, seconds of work on a long
    // answer while input waits.
    function scrollToEnd() {
        const from = list.contentY
        list.jumpToEnd()
        endAnimation.to = list.contentY
        endAnimation.from = Math.max(from, endAnimation.to - list.height)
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
    // Content that grew while the end is followed: the list goes to its new end inside the
    // same change, so the frame that shows the new words mostly shows them at the end (a
    // jump only after that frame drew every streamed piece twice, the first time short of
    // the end). The jump after the frame still comes, and moves the list only when rows laid
    // out after this left it short. While a glide to the end runs, only that one is asked.
    // An end more than a screen away is left to the check after the layout, which goes to
    // the last row by its index (see below). A move of the list that the follower has not
    // been told of yet (the person's wheel turn, whose new offset builds the rows it brings
    // into view and so moves the list's start before the offset's change is told) is not
    // undone here: the check after the layout judges it once the follower knows.
    function followTheEnd() {
        if (!endAnimation.running && !settle.running && list.contentY === list.lastContentY
                && follow.jumpDue(list.distanceFromBottom) && list.distanceFromBottom <= list.height)
            list.contentY = Math.max(list.originY, list.originY + list.contentHeight + list.bottomMargin - list.height)
        follow.maybeJump()
        endLaidOut.request()
    }
    // The end once more after the list has laid out, still before the frame: an offset
    // set while the list lays out its rows (the change above) does not build the rows at
    // the new place, and the list's guess of the height of the rows it has not built
    // moves its end again once they are. Left to the jump after the frame, the list was
    // drawn short of its end and then drawn again at it, two frames for most flushes
    // that began a block. An end more than a screen below (a piece that brought a screen
    // of rows or more) is reached by the list's last row, not by an offset: the offset is
    // a guess from the height of rows the list has not built, so the list built the rows
    // at the guessed place, found the end elsewhere once they were measured, and built
    // the rows there again. Going to the last row builds the rows on screen at the end
    // and no others.
    AfterLayout {
        id: endLaidOut
        onLaidOut: {
            if (!list.follow || (list.model && list.model.catchingUp))
                return
            const due = !endAnimation.running && !settle.running && list.follow.jumpDue(list.distanceFromBottom)
            if (due && list.distanceFromBottom > list.height)
                list.jumpToEnd()
            else if (due)
                list.contentY = Math.max(list.originY, list.originY + list.contentHeight + list.bottomMargin - list.height)
            // The jump after the frame stays asked for, as in followTheEnd.
            list.follow.maybeJump()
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

    onContentHeightChanged: {
        // While an answer that came at once is still laid in, a step at a time, the view
        // holds where it is (its beginning shows) and goes to its end once it is whole.
        if (follow && !(model && model.catchingUp))
            list.followTheEnd()
        // A thread shorter than the view cannot be scrolled up: it fills from older pages.
        olderCheck.restart()
    }
    // The list's estimate of the rows above moves its start (and so its end) as rows are
    // built and let go.
    onOriginYChanged: if (follow && !(model && model.catchingUp)) list.followTheEnd()
    onOlderExistChanged: olderCheck.restart()
    onHeightChanged: if (follow) follow.maybeJump()
    onContentYChanged: {
        const delta = contentY - lastContentY
        lastContentY = contentY
        if (follow && !endAnimation.running && delta !== 0)
            follow.scrollUpdate(delta, distanceFromBottom, draggingVertically)
        if (delta !== 0)
            olderCheck.restart()
    }
    onDraggingVerticallyChanged: if (follow) draggingVertically ? follow.pointerDown() : follow.pointerUp()
    Keys.onPressed: (event) => { if (follow) follow.keyPressed(event.key); event.accepted = false }

    // The mouse wheel counts as the person's scrolling; the wheel goes on to the list.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => { if (list.follow) list.follow.markUserInput(); wheel.accepted = false }
    }

    // A reply that a notification named: brought into view with its first row 30 % down
    // the viewport, once its rows are on the list.
    property string shownFocus: ""
    readonly property string focusId: chat ? chat.focusNotificationId : ""
    onFocusIdChanged: focusLater.restart()
    Timer {
        id: focusLater
        interval: 0
        onTriggered: list.showFocus()
    }
    function showFocus() {
        if (focusId === "" || focusId === shownFocus || !screen)
            return
        const at = screen.thread.indexOfFocus(focusId)
        if (at < 0)
            return
        shownFocus = focusId
        if (threadScroll)
            threadScroll.release()
        const from = contentY
        positionViewAtIndex(at, ListView.Beginning)
        const to = Math.max(originY, contentY - height * 0.3)
        contentY = from
        focusAnimation.to = to
        focusAnimation.restart()
        screen.focusShown(focusId)
    }
    NumberAnimation {
        id: focusAnimation
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }
    Connections {
        target: list.screen ? list.screen.thread : null
        function onUpdated() { if (list.focusId !== "" && list.focusId !== list.shownFocus) focusLater.restart() }
        // The answer laid in whole: the view goes to its end as it follows.
        function onCatchingUpChanged() {
            if (list.threadScroll)
                list.threadScroll.setPaused(list.model.catchingUp)
            if (list.follow && !list.model.catchingUp)
                list.follow.maybeJump()
        }
    }

    Connections {
        target: list.follow
        function onJumpWanted() { afterFrame.restart() }
    }
    Connections {
        target: list.screen
        function onRunningChanged() { list.follow.setRunning(list.screen.running, list.distanceFromBottom) }
        function onEndScrollWanted() { afterQuery.restart() }
    }
    readonly property string conversationId: chat ? chat.conversationId : ""
    property bool opening: true
    property bool openingRowsIn: false
    // The activity logs (by their first step's id, see AgentActivityBlock) and the task
    // briefs (by their row's key, see RunBriefRow) the person opened in this conversation.
    // A new chat's first turn keeps them when the chat gets its id.
    property var openLogs: ({})
    property string openLogsOf: ""
    onConversationIdChanged: {
        if (list.openLogsOf !== "" && list.openLogsOf !== list.conversationId)
            list.openLogs = {}
        list.openLogsOf = list.conversationId
        bufferLater.stop()
        opening = true
        openingRowsIn = false
        holdTheEnd()
    }
    Connections {
        target: list.screen ? list.screen.thread : null
        enabled: list.opening
        function onUpdated() { list.openingRowsIn = true }
    }
    // The first frame that shows the rows starts the wait; later frames do not put it
    // off, or a window that keeps animating would never fill its buffer.
    Connections {
        target: list.Window.window
        enabled: list.opening && list.openingRowsIn && !bufferLater.running
        function onFrameSwapped() { bufferLater.start() }
    }
    Timer {
        id: bufferLater
        interval: 250
        onTriggered: list.opening = false
    }
    // A conversation that opens shows its end at once and keeps it while its rows are
    // built and measured: the chat's scroll controller holds the end until the person
    // scrolls. Each conversation opened starts a fresh hold.
    readonly property ThreadScrollController threadScroll: chat ? chat.threadScroll : null
    function holdTheEnd() {
        if (!threadScroll)
            return
        threadScroll.detach(list)
        threadScroll.attach(list)
        threadScroll.setPaused(!!(list.model && list.model.catchingUp))
    }
    Component.onCompleted: {
        if (follow) {
            follow.viewChanged()
            follow.setRunning(screen.running, -1)
            follow.latch()
        }
        holdTheEnd()
    }
    Component.onDestruction: {
        if (follow)
            follow.viewChanged()
        if (threadScroll)
            threadScroll.detach(list)
    }
}

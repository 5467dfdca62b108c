pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The chat screen: an avatar-to-avatar conversation, or the default chat. Everything
// it shows comes from SchatScreenState; the route's arguments name the conversation.
Item {
    id: root
    objectName: "schatScreen"

    property var page: ({})
    readonly property SchatScreenState chat: screenState
    readonly property SchatBotController controller: screenState.controller

    SchatScreenState {
        id: screenState
        onCloseRequested: root.close()
        onStoryRequested: args => {
            root.close()
            Navigator.push("StoryScreen", args, true)
        }
        onSnackChanged: root.showSnack(screenState.snack)
        onRowsChanged: root.takeRows()
        onScrollToNewestRequested: force => Qt.callLater(() => root.glideToNewest(force))
        onScrollToMessageRequested: (messageId, fraction) => root.bringIntoView(messageId)
    }
    Component.onCompleted: {
        screenState.begin(root.page && root.page.arguments !== undefined ? root.page.arguments : ({}))
        root.takeRows()
    }
    Component.onDestruction: screenState.dispose()

    function close() {
        screenState.leaving()
        if (Navigator.canGoBack())
            Navigator.back()
    }
    function showSnack(snack) {
        if (!snack || !snack.message)
            return
        const tone = snack.tone === "error" ? Qt.rgba(0.957, 0.263, 0.212, 0.8) : undefined
        QmToast.showBottomSnackbar(snack.message, snack.title || "", tone, snack.durationMs || 3000)
    }
    // A new set of rows resets the list; the reader keeps their place: at the newest end
    // they stay there, elsewhere they keep their distance from it (grown by the height that
    // newer messages add), so a message arriving or an older page coming in never moves
    // what they are reading.
    function takeRows() {
        const rows = screenState.rows
        const before = list.model
        if (!before || before.length === 0 || list.count === 0) {
            list.model = rows
            return
        }
        const gap = root.distanceFromNewest()
        // The message in the middle of the view holds the reader's place: after the new
        // rows it stands where it stood (an estimate of the list's length would drift).
        const y = list.contentY
        const middle = list.indexAt(list.width / 2, y + list.height / 2)
        const anchorItem = middle >= 0 ? list.itemAtIndex(middle) : null
        const anchorId = anchorItem && before[middle] ? before[middle].id : undefined
        const anchorOffset = anchorItem ? anchorItem.y - y : 0
        list.model = rows
        list.forceLayout()
        list.positionViewAtBeginning()
        if (gap < 0.5)
            return
        let at = -1
        if (anchorId !== undefined && anchorId !== "") {
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].id === anchorId) {
                    at = i
                    break
                }
            }
        }
        if (at < 0) {
            if (isFinite(gap))
                list.contentY = list.contentY - gap
            return
        }
        list.positionViewAtIndex(at, ListView.Center)
        list.forceLayout()
        const anchor = list.itemAtIndex(at)
        if (anchor)
            list.contentY = anchor.y - anchorOffset
    }
    // How far the newest message's lower edge (with the list's margin) lies below the
    // view; Infinity while its tile is not built (farther than the list's cache, 400).
    function distanceFromNewest() {
        const newest = list.itemAtIndex(0)
        if (!newest)
            return Infinity
        return newest.y + newest.height + list.bottomMargin - (list.contentY + list.height)
    }
    // Glides the list to its newest end over 300 ms: always after the person's own send,
    // and for an arriving message only when the reader is less than 300 px away from it
    // (a reader far up among older messages is not pulled down).
    function glideToNewest(force) {
        const gap = root.distanceFromNewest()
        if (!force && !(gap < 300))
            return
        const from = list.contentY
        list.positionViewAtBeginning()
        const to = list.contentY
        list.contentY = from
        if (Math.abs(to - from) < 0.5)
            return
        newestGlide.from = from
        newestGlide.to = to
        newestGlide.restart()
    }
    // Glides the quoted message's tile into view: its lower edge comes to rest 35 % of
    // the list's height above the list's bottom (the newest end). A tile not built yet
    // is first neared by an estimate (messages taken as equally high), then placed.
    property int jumpIndex: -1
    function bringIntoView(messageId) {
        const rows = screenState.rows
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].id !== messageId)
                continue
            root.jumpIndex = i
            if (list.itemAtIndex(i)) {
                root.placeJumpTarget()
                return
            }
            const newest = -list.height
            const oldest = list.originY - list.topMargin
            jumpGlide.to = newest + (oldest - newest) * i / Math.max(1, rows.length)
            jumpGlide.restart()
            return
        }
    }
    function placeJumpTarget() {
        const tile = root.jumpIndex >= 0 ? list.itemAtIndex(root.jumpIndex) : null
        root.jumpIndex = -1
        if (!tile)
            return
        const lowerEdge = tile.mapToItem(list, 0, tile.height).y
        const top = list.originY - list.topMargin
        const bottom = list.originY + list.contentHeight + list.bottomMargin - list.height
        const to = Math.max(top, Math.min(list.contentY + lowerEdge - list.height * (1 - 0.35), Math.max(top, bottom)))
        if (Math.abs(to - list.contentY) < 0.5)
            return
        placeGlide.to = to
        placeGlide.restart()
    }
    NumberAnimation {
        id: newestGlide
        objectName: "chatNewestGlide"
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }
    // The estimate's glide, then the placing one.
    NumberAnimation {
        id: jumpGlide
        objectName: "chatJumpGlide"
        target: list
        property: "contentY"
        duration: 220
        easing.type: Easing.OutCubic
        onFinished: if (root.jumpIndex >= 0) root.placeJumpTarget()
    }
    NumberAnimation {
        id: placeGlide
        objectName: "chatJumpPlaceGlide"
        target: list
        property: "contentY"
        duration: 180
        easing.type: Easing.OutCubic
    }

    ChatBackground {
        anchors.fill: parent
    }

    // The opening view.
    Item {
        objectName: "chatLoadingView"
        anchors.fill: parent
        visible: screenState.isInitializing && !screenState.redirected
        Rectangle {
            anchors.fill: parent
            color: AppTheme.scaffoldBackground
        }
        Column {
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                palette.dark: AppTheme.accentColor
                palette.text: AppTheme.accentColor
            }
            Text {
                text: "Loading conversation..."
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.textSecondary
            }
        }
    }

    Item {
        id: pageBody
        anchors.fill: parent
        visible: !screenState.isInitializing && !screenState.redirected

        ChatAppBar {
            id: appBar
            width: parent.width
            otherAvatar: screenState.otherAvatar
            speakingAs: screenState.speakingAs
            avatarMode: screenState.isAvatarMode
            publicMode: screenState.isPublicMode
            onBackTapped: root.close()
            onModeTapped: screenState.toggleMode()
            onHistoryTapped: Navigator.push("LogView")
            onSettingsTapped: Navigator.push("SettingsView")
            onProfileTapped: (userId, avatarId) => Navigator.push("ProfileScreen", { userId: userId, avatarId: avatarId })
        }

        Item {
            id: messageArea
            anchors.top: appBar.bottom
            anchors.topMargin: 4
            anchors.bottom: inputArea.top
            width: parent.width

            Column {
                objectName: "chatPreparingView"
                anchors.centerIn: parent
                visible: screenState.showPreparing
                spacing: 12
                BusyIndicator {
                    objectName: "chatPreparingSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                    palette.dark: AppTheme.accentColor
                    palette.text: AppTheme.accentColor
                }
                Text {
                    text: "Preparing conversation..."
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
            }

            ListView {
                id: list
                objectName: "chatMessageList"
                anchors.fill: parent
                visible: !screenState.showPreparing
                verticalLayoutDirection: ListView.BottomToTop
                topMargin: 16
                bottomMargin: 16
                // Tiles this far past the view are built: the newest one is at hand
                // whenever the reader is near it.
                cacheBuffer: 400
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // The oldest messages are at the top of the list.
                onContentYChanged: {
                    if (moving)
                        screenState.onScroll(list.contentY - list.originY)
                }
                // A tap on the list, a drag over it or the start of any scroll takes the
                // keyboard focus away from the input.
                onMovementStarted: root.forceActiveFocus()
                TapHandler {
                    objectName: "chatListTap"
                    onTapped: root.forceActiveFocus()
                }
                PointHandler {
                    onPointChanged: {
                        if (active && !root.activeFocus
                                && Math.hypot(point.position.x - point.pressPosition.x,
                                              point.position.y - point.pressPosition.y) > 10)
                            root.forceActiveFocus()
                    }
                }
                delegate: ChatListRow {
                    required property var modelData
                    width: list.width
                    row: modelData
                    otherAvatar: screenState.otherAvatar
                    onReply: messageId => screenState.startReply(messageId)
                    onJump: messageId => screenState.jumpToMessage(messageId)
                    onOpenAttachment: url => screenState.openAttachment(url)
                    onOpenResult: result => Navigator.pushNamed("/chat", "SchatScreen", {
                        avatar: result, startWithAvatar: true, isAvatarMode: true
                    })
                }
            }
        }

        ChatInputArea {
            id: inputArea
            anchors.bottom: parent.bottom
            width: parent.width
            controller: screenState.controller
            isSending: screenState.inputBusy
            isAvatarChat: screenState.isAvatarMode
            replyingTo: screenState.replyingTo
            onSend: (text, attachments) => screenState.send(text, attachments)
            onSendingChanged: sending => screenState.inputBusy = sending
            onCancelReply: screenState.cancelReply()
            onNotice: (message, durationMs, floating) => QmToast.showBottomSnackbar(message, "", undefined, durationMs)
        }
    }
}

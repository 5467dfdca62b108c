import QtQuick
import QtQuick.Controls
import Quillmere

// The notification history: the companion's status card, its notification settings
// and the last notifications the backend sent, newest first. Everything shown comes
// from the screen's controller; a pull past the top reloads all three.
Item {
    id: screen
    objectName: "notificationHistoryScreen"

    // The page record of the navigator or the workspace.
    property var page: ({})
    readonly property NotificationHistoryController controller: history
    readonly property color accent: AppTheme.colorTheme === 1 ? "#D4789C" : (AppTheme.colorTheme === 2 ? "#D4944A" : "#4A9BD9")
    readonly property color mutedSubtle: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    readonly property color mutedText: AppTheme.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)

    NotificationHistoryController {
        id: history
        onCloseRequested: screen.close()
    }
    Component.onCompleted: {
        for (let item = screen.parent; item; item = item.parent) {
            if (item.objectName === "routePageFrame") {
                onRoutePage = true
                break
            }
        }
        history.start()
    }

    // On a page of the root navigator (opened from a menu, or from a settings view
    // without a frame of its own) rather than in a frame's stack or the workspace.
    property bool onRoutePage: false
    readonly property bool canClose: (screen.StackView.view !== null && screen.StackView.index > 0)
                                     || (onRoutePage && Navigator.canGoBack())

    // Closes the screen where its navigator lets it; the workspace's page stays.
    function close() {
        const view = screen.StackView.view
        if (view && screen.StackView.index > 0)
            view.pop()
        else if (onRoutePage && Navigator.canGoBack())
            Navigator.back()
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.backgroundGradient.length > 0 ? AppTheme.backgroundGradient[0] : AppTheme.scaffoldBackground }
            GradientStop { position: 1; color: AppTheme.backgroundGradient.length > 1 ? AppTheme.backgroundGradient[AppTheme.backgroundGradient.length - 1] : AppTheme.scaffoldBackground }
        }
    }

    Item {
        id: appBar
        objectName: "notificationsAppBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        z: 2
        // Translucent over a blur of the list that runs on behind it. The blur is made
        // the first time the list is moved with some of it behind the bar, and kept: until
        // then it would blur nothing, and making it draws the list into a picture of its
        // own, for which a graphics driver without a GPU builds every shader again (over
        // 100 ms on the page's first visit). (While the list lays itself out its position
        // passes through places it is never drawn at, so only a move counts.)
        property bool blurred: false
        readonly property bool listBehind: list.moving && list.contentY > list.originY - list.topMargin + 0.5
        onListBehindChanged: if (listBehind) blurred = true
        ShaderEffectSource {
            id: behindBar
            anchors.fill: parent
            visible: false
            sourceItem: appBar.blurred ? list : null
            live: true
            sourceRect: Qt.rect(appBar.x - list.x, appBar.y - list.y, appBar.width, appBar.height)
        }
        QmGaussianBlur {
            objectName: "notificationsAppBarBlur"
            anchors.fill: parent
            visible: appBar.blurred
            source: appBar.blurred ? behindBar : null
            radius: 16
            samples: 17
            deviation: 8
        }
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
        Text {
            objectName: "notificationsBack"
            visible: screen.canClose
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.textPrimary
            QmTapArea { anchors.fill: parent; anchors.margins: -8; name: "Back"; onTapped: screen.close() }
        }
        Text {
            objectName: "notificationsTitle"
            anchors.centerIn: parent
            text: "Notifications"
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
    }

    BusyIndicator {
        objectName: "notificationsWholeSpinner"
        anchors.centerIn: parent
        visible: history.wholeSpinner
        running: visible
        palette.dark: screen.accent
        palette.text: screen.accent
    }

    // The header and footer are components the list makes, which cannot be bound in
    // Qt 6.4 (the list refuses to make them), so they reach the screen's ids unbound.
    // qmllint disable unqualified
    ListView {
        id: list
        objectName: "notificationsList"
        // A readable column on a wide page.
        anchors { top: parent.top; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        // The list starts below the bar and scrolls on behind it.
        topMargin: appBar.height
        width: Math.min(parent.width, 760)
        visible: !history.wholeSpinner
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        spacing: 10
        // Every card is kept made (the history holds at most the feed's 30): Tab goes
        // through the cards in the order they are made, so a card let go and made again
        // as the list moves back would come last, and a card not yet made could not be
        // reached at all.
        cacheBuffer: 30 * 600
        // The keys reaching a card, its body or a chip the list shows only in part (or
        // hides behind the bar) move the list until it is wholly in sight.
        readonly property Item keysAt: Window.activeFocusItem
        onKeysAtChanged: {
            list.reveal(list.keysAt)
            if (list.keysLost())
                keysBackTimer.restart()
            else if (!list.inCard(list.keysAt))
                list.keysPlace = null
        }
        function inCard(item) {
            for (let at = item; at; at = at.parent) {
                if (at.objectName === "historyCard")
                    return true
            }
            return false
        }
        function reveal(item) {
            let inside = false
            for (let at = item; at && !inside; at = at.parent)
                inside = at === list.contentItem
            if (!inside)
                return
            const box = item.mapToItem(list.contentItem, 0, 0, item.width, item.height)
            const top = list.contentY + list.topMargin
            const bottom = list.contentY + list.height
            if (box.y < top + 8)
                list.contentY = Math.max(list.originY - list.topMargin, box.y - list.topMargin - 8)
            else if (box.y + box.height > bottom - 8)
                list.contentY = box.y + box.height - list.height + 8
        }
        // Exactly one of the error, the empty list, the spinner or the cards.
        model: history.error.length > 0 || history.loading ? [] : history.entries
        onDragEnded: if (contentY < originY - topMargin - 70) history.refresh()

        header: Column {
            width: list.width
            spacing: 12
            topPadding: 12
            bottomPadding: 12
            leftPadding: 16
            rightPadding: 16
            BusyIndicator {
                objectName: "notificationsRefreshing"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: history.refreshing
                running: visible
                height: visible ? 28 : 0
                width: 28
                palette.dark: screen.accent
                palette.text: screen.accent
            }
            CompanionStatusCardView {
                width: parent.width - 32
                card: history.status
                mutedSubtle: screen.mutedSubtle
            }
            CompanionSettingsSection {
                width: parent.width - 32
                settings: history.settings
                accent: screen.accent
                mutedSubtle: screen.mutedSubtle
                mutedText: screen.mutedText
            }
            Text {
                objectName: "notificationsHeading"
                text: "Notification History"
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }
            // The error, the empty list or the spinner in place of the cards.
            Column {
                objectName: "historyErrorState"
                visible: history.error.length > 0
                width: parent.width - 32
                spacing: 8
                topPadding: 24
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf06a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 36; color: screen.mutedSubtle }
                Text {
                    objectName: "historyErrorText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: history.error
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: screen.mutedText
                }
                Text {
                    objectName: "historyRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Retry"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: screen.accent
                    QmTapArea { anchors.fill: parent; anchors.margins: -8; name: "Retry"; onTapped: history.retry() }
                }
            }
            Column {
                objectName: "historyEmptyState"
                visible: history.error.length === 0 && !history.loading && history.entries.length === 0
                width: parent.width - 32
                spacing: 6
                topPadding: 24
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf0f3"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 36; color: screen.mutedSubtle }
                Text {
                    objectName: "historyEmptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No notifications yet"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: screen.mutedText
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Your notification history will appear here"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: screen.mutedSubtle
                }
            }
            BusyIndicator {
                objectName: "historySpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: history.error.length === 0 && history.loading
                running: visible
                palette.dark: screen.accent
                palette.text: screen.accent
            }
        }

        // The keys' place on a card, {row, part}, and the cards by their row: when the
        // history changes (a body shown whole, a chip's action answered, a reload) the
        // list makes every card anew and the card holding the keys goes with the old ones;
        // the keys then go to the same part of the new card of that row.
        property var keysPlace: null
        // The keys go back once the list's change is done: the next turn of the loop.
        Timer {
            id: keysBackTimer
            interval: 0
            onTriggered: list.restoreKeys()
        }
        property var cardsByRow: ({})
        // The keys were dropped rather than moved: a card holding them was let go, and
        // they fell back to the list (which hands them to its current card as a whole,
        // no stop of its own) or to what holds the list, up to the window itself.
        function keysLost() {
            const at = list.keysAt
            if (at === null || at === list.contentItem || at.objectName === "historyCard")
                return true
            for (let up = list; up; up = up.parent) {
                if (up === at)
                    return true
            }
            return false
        }
        function restoreKeys() {
            // Not while the page is hidden: the keys left it with the person.
            if (!list.keysPlace || !list.keysLost() || !list.visible)
                return
            const card = list.cardsByRow[list.keysPlace.row]
            if (!card)
                return
            card.keysWanted = ""
            card.keysWanted = list.keysPlace.part
            // The part is gone from the new card (an answered card shows no chips): the
            // keys go to the card itself.
            if (list.keysLost())
                card.keysWanted = "card"
        }
        delegate: NotificationHistoryCard {
            id: historyCard
            required property var modelData
            // Kept through the tap's own change of the history (the new cards are made
            // within it), then let go.
            onKeysTaken: (part) => list.keysPlace = { row: modelData.row, part: part }
            // A card the list makes later than the rest (those beyond the view are made a
            // few at a time) takes back the keys dropped from its row when it comes.
            Component.onCompleted: {
                list.cardsByRow[modelData.row] = historyCard
                if (list.keysPlace && list.keysPlace.row === modelData.row && list.keysLost())
                    keysBackTimer.restart()
            }
            Component.onDestruction: if (list.cardsByRow[modelData.row] === historyCard) delete list.cardsByRow[modelData.row]
            x: 16
            width: list.width - 32
            entry: modelData
            accent: screen.accent
            mutedSubtle: screen.mutedSubtle
            mutedText: screen.mutedText
            onOpened: history.onOpenChat(modelData.row)
            onBodyToggled: history.toggleBody(modelData.bodyKey)
            onChipTapped: (chip) => history.onNotificationActionTap(modelData.row, chip)
        }
        footer: Item { width: 1; height: 24 }
    }
    // qmllint enable unqualified
}

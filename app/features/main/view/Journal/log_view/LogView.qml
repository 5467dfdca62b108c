pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// Messages: the person's avatar chats and character and scene chats, newest first.
// A tap opens the chat or the story; a long press offers "Delete chat".
Item {
    id: screen
    objectName: "logView"

    // The route record (its arguments) when pushed, or the frame's page record.
    property var page: ({})
    property var arguments: page && page.arguments ? page.arguments : ({})
    readonly property LogViewController controller: list
    readonly property color accent: AppTheme.accentColor

    LogViewController {
        id: list
        onChatRequested: (args) => Navigator.push("SchatScreen", args, true)
        onStoryRequested: (args) => Navigator.push("StoryScreen", args, true)
        onMismatchRequested: (dialog) => screen.dialogs().showAvatarMismatchDialog(dialog)
        onMismatchFinished: (ok) => { if (dialogLoader.item) dialogLoader.item.closeMismatch() }
        onActionsRequested: (key, title) => screen.dialogs().showChatCardActions(key, title)
        onSnack: (text, ms, error) => QmToast.showBottomSnackbar(text, "", error ? Qt.rgba(0.84, 0.27, 0.27, 0.9) : "", ms)
    }
    Component.onCompleted: list.begin()
    // Back from a chat or a story pushed over the list: the counts again.
    property bool covered: false
    onVisibleChanged: {
        if (!visible) {
            covered = true
        } else if (covered) {
            covered = false
            list.returned()
        }
    }

    // The card whose actions the keys asked for: it has the keys again once the sheet
    // or its confirmation closes.
    property Item actionsFrom: null
    function actionsClosed() {
        if (screen.actionsFrom)
            screen.actionsFrom.forceActiveFocus(Qt.TabFocusReason)
        screen.actionsFrom = null
    }
    // The keys go to item when it is a card's (the arrows stay among the cards).
    function keysToCard(item) {
        if (item && item.objectName.startsWith("logViewCardTap_"))
            item.forceActiveFocus(Qt.TabFocusReason)
    }
    // The keys go to item when it is a filter chip's (Left and Right stay among the chips).
    function keysToChip(item) {
        if (item && item.objectName.startsWith("logViewFilter") && item.objectName.endsWith("Tap"))
            item.forceActiveFocus(Qt.TabFocusReason)
    }
    // Scrolls the list so that item (inside it) is shown whole.
    function reveal(item: Item) {
        const top = item.mapToItem(column, 0, 0).y
        const bottom = top + item.height
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top)
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(Math.max(0, scroller.contentHeight - scroller.height), bottom - scroller.height)
    }

    // The dialogs, made on first use.
    function dialogs() {
        if (!dialogLoader.item)
            dialogLoader.setSource("LogViewDialogs.qml", { list: list })
        return dialogLoader.item
    }
    Component.onDestruction: list.dispose()

    // The theme's shared page background; still, so an idle list draws nothing.
    ThemedBackground { animate: false }

    Text {
        id: heading
        objectName: "logViewTitle"
        x: 20; y: 16
        text: "Messages"
        font.family: AppTheme.fontFamily
        font.pixelSize: 24
        font.weight: Font.DemiBold
        color: AppTheme.textPrimary
    }
    // The pull-to-refresh by a click or the keys (a pull is out of reach of both).
    QmTapArea {
        objectName: "logViewRefresh"
        anchors { right: parent.right; rightMargin: 12; verticalCenter: heading.verticalCenter }
        width: 32
        height: 32
        name: "Refresh"
        enabled: !list.refreshing && !list.isLoading
        onTapped: list.refresh()
        Text {
            anchors.centerIn: parent
            text: "\uf2f1"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: AppTheme.textSecondary
            opacity: parent.enabled ? 1 : 0.5
            Accessible.ignored: true
        }
    }

    // Loading and empty states (no rows at all).
    Column {
        objectName: "logViewLoading"
        anchors.centerIn: parent
        spacing: 12
        visible: !list.hasHistory && (list.loadingNotifier || list.isLoading)
        BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
        Text { text: "Loading your chats..."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
    }
    Column {
        objectName: "logViewEmpty"
        anchors.centerIn: parent
        spacing: 12
        visible: !list.hasHistory && !list.loadingNotifier && !list.isLoading
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf01c"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 40; color: AppTheme.textSecondary }
        Text { objectName: "logViewEmptyText"; text: "No chat history found"; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textSecondary }
    }

    // The pull-to-refresh indicator, held until the refresh's load has ended.
    BusyIndicator {
        objectName: "logViewRefreshing"
        z: 2
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: heading.bottom
        anchors.topMargin: 8
        width: 30
        height: 30
        visible: list.refreshing && list.hasHistory
        running: visible
    }
    Flickable {
        id: scroller
        objectName: "logViewList"
        anchors { top: heading.bottom; topMargin: 12; left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: list.hasHistory
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        // Pull past the top to refresh.
        onVerticalOvershootChanged: if (verticalOvershoot < -70 && !list.refreshing) list.refresh()

        Column {
            id: column
            width: scroller.width
            spacing: 0

            Row {
                objectName: "logViewFilterBar"
                visible: list.showFilterBar
                leftPadding: 16
                bottomPadding: 8
                spacing: 8
                Repeater {
                    model: [{ label: "All", on: false }, { label: list.myAvatarChip, on: true }]
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool selected: list.myAvatarFilter === chip.modelData.on
                        objectName: chip.modelData.on ? "logViewFilterMine" : "logViewFilterAll"
                        width: chipText.implicitWidth + 28
                        height: 32
                        radius: 16
                        color: chip.selected ? screen.accent : "transparent"
                        border.width: chip.selected ? 0 : 1
                        border.color: AppTheme.dividerColor
                        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutCubic } }
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.modelData.label
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: chip.selected ? Font.Bold : Font.Normal
                            color: chip.selected ? "white" : AppTheme.textSecondary
                        }
                        // Tab, Left or Right go between the chips; Enter or Space chooses one.
                        QmTapArea {
                            id: chipTap
                            objectName: chip.objectName + "Tap"
                            anchors.fill: parent
                            role: Accessible.RadioButton
                            name: chip.modelData.label
                            checked: chip.selected
                            ringRadius: 16
                            onTapped: list.setMyAvatarFilter(chip.modelData.on)
                            Keys.onLeftPressed: screen.keysToChip(chipTap.nextItemInFocusChain(false))
                            Keys.onRightPressed: screen.keysToChip(chipTap.nextItemInFocusChain(true))
                        }
                    }
                }
            }

            Repeater {
                model: list.rows
                delegate: Item {
                    id: card
                    required property var modelData
                    required property int index
                    readonly property bool emphasised: card.modelData.unread > 0
                    objectName: "logViewCard_" + card.index
                    width: column.width
                    height: 76

                    InkRipple { id: cardInk; color: Qt.rgba(0.5, 0.5, 0.5, 0.2) }
                    Rectangle {
                        id: picture
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 48; height: 48; radius: 24
                        color: card.modelData.kind === "scenario" ? Qt.rgba(45 / 255, 63 / 255, 32 / 255, 1) : Qt.rgba(32 / 255, 45 / 255, 63 / 255, 1)
                        clip: true
                        Text {
                            anchors.centerIn: parent
                            visible: photo.status !== Image.Ready
                            text: card.modelData.letter
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 18
                            font.weight: Font.Bold
                            color: "#D8D8D8"
                        }
                        Image {
                            id: photo
                            anchors.fill: parent
                            source: card.modelData.picture
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            visible: status === Image.Ready
                        }
                    }
                    Column {
                        anchors { left: picture.right; leftMargin: 12; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        spacing: 4
                        Item {
                            width: parent.width
                            height: titleText.implicitHeight
                            Text {
                                id: titleText
                                objectName: "logViewCardTitle"
                                anchors.left: parent.left
                                anchors.right: timeText.left
                                anchors.rightMargin: 8
                                text: card.modelData.title
                                elide: Text.ElideRight
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: card.emphasised ? Font.ExtraBold : Font.Bold
                                color: AppTheme.textPrimary
                            }
                            Text {
                                id: timeText
                                objectName: "logViewCardTime"
                                anchors.right: parent.right
                                anchors.baseline: titleText.baseline
                                text: card.modelData.time
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 11
                                color: AppTheme.textSecondary
                            }
                        }
                        Item {
                            width: parent.width
                            height: Math.max(previewText.implicitHeight, 20)
                            Text {
                                id: previewText
                                objectName: "logViewCardPreview"
                                anchors.left: parent.left
                                anchors.right: badge.visible ? badge.left : parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.modelData.preview
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: card.emphasised ? Font.DemiBold : Font.Normal
                                color: card.emphasised ? AppTheme.textPrimary : AppTheme.textSecondary
                            }
                            Rectangle {
                                id: badge
                                objectName: "logViewCardBadge"
                                visible: card.emphasised
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.max(20, badgeText.implicitWidth + 12)
                                height: 20
                                radius: 10
                                color: screen.accent
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: card.modelData.badge
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 11
                                    font.weight: Font.ExtraBold
                                    color: "white"
                                }
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; x: 76; width: parent.width - 92; height: 1; color: AppTheme.dividerColor }
                    // A click, Enter or Space opens the chat; a right click, a long press, the
                    // menu key, Shift+F10 or Delete offers its actions.
                    QmTapArea {
                        id: cardMouse
                        objectName: "logViewCardTap_" + card.index
                        anchors.fill: parent
                        name: card.modelData.title
                        description: card.modelData.preview
                        ringRadius: 4
                        onPressed: (mouse) => cardInk.tap(mouse.x, mouse.y)
                        onTapped: list.openRow(card.modelData.key)
                        onPressAndHold: list.showChatCardActions(card.modelData.key, card.modelData.title)
                        // Up and Down go to the card above or below.
                        Keys.onUpPressed: screen.keysToCard(cardMouse.nextItemInFocusChain(false))
                        Keys.onDownPressed: screen.keysToCard(cardMouse.nextItemInFocusChain(true))
                        Keys.onPressed: (event) => {
                            if (event.key === Qt.Key_Menu || event.key === Qt.Key_Delete
                                    || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                                event.accepted = true
                                screen.actionsFrom = cardMouse
                                list.showChatCardActions(card.modelData.key, card.modelData.title)
                            }
                        }
                        // Reached by the keys below the fold: the list scrolls to it.
                        onActiveFocusChanged: if (activeFocus) screen.reveal(card)
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: list.showChatCardActions(card.modelData.key, card.modelData.title)
                    }
                }
            }

            Item {
                width: column.width
                height: 64
                visible: list.canLoadMore || list.isLoadingMore
                Rectangle {
                    objectName: "logViewLoadMore"
                    anchors.centerIn: parent
                    visible: list.canLoadMore
                    width: moreRow.implicitWidth + 32
                    height: 40
                    radius: 20
                    color: AppTheme.cardColor
                    border.width: 1
                    border.color: AppTheme.dividerColor
                    Row {
                        id: moreRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text { text: "Load More"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                        Text { text: "\uf078"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 11; color: AppTheme.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                    }
                    QmTapArea {
                        id: loadMoreTap
                        objectName: "logViewLoadMoreTap"
                        anchors.fill: parent
                        name: "Load More"
                        ringRadius: 20
                        onTapped: list.loadMore()
                        onActiveFocusChanged: if (activeFocus) screen.reveal(parent)
                    }
                }
                BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; running: list.isLoadingMore; visible: running }
            }
        }
    }

    Loader {
        id: dialogLoader
        anchors.fill: parent
    }
    Connections {
        target: dialogLoader.item
        ignoreUnknownSignals: true
        function onSheetsClosed() { screen.actionsClosed() }
    }
}

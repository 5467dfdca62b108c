// The list has a footer, which Qt 6.4 cannot make as a bound component, so the
// delegates reach the screen's ids unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The journal screen of the phone layout: a top bar with the menu, the "Journal" /
// "Feed" switch and the current avatar; the composer above the person's entries
// (pending, analysed and failed ones, blurred while the journal is locked) with the
// lock chip over them and, on the second tab, the feed. Tapping an analysed entry
// opens it on its own page. The menu's items lead to their pages.
//
// Keyboard: nothing has the focus when the screen opens (the composer takes it only
// when tapped or asked for with "focusComposer"); Tab goes from the composer to the
// entries, where the arrows move and Enter opens one; Escape drops the focus.
// A person without entries anywhere is shown the first-use tour over the screen.
FocusScope {
    id: screen
    objectName: "journalView"
    // The page record of the navigator: arguments "initialTab" (0 journal, 1 feed; the
    // last tab when absent) and "focusComposer".
    property var page: ({})
    readonly property var args: page && page.arguments ? page.arguments : ({})
    readonly property JournalPageController controller: journal
    readonly property JournalScreenController frameController: frame
    readonly property int initialTab: frame.openingTab(args.initialTab)
    property int tab: initialTab
    focus: true

    JournalScreenController {
        id: frame
        composer: journal.composer
        onComposerFocusWanted: {
            screen.showTab(0)
            composerBox.focusField()
        }
        // The tour starts only while this screen is the navigator's top page.
        onInputStepDue: Navigator.depth() > screen.depthAtOpen ? frame.tourCovered() : frame.startInputStep()
        onTourOpenRequested: (id) => Navigator.push("DetailAnalysis", { entryId: id, showcase: true }, false, false)
        onTourChanged: screen.pointTour()
        onTabRequested: (tab, focusComposer) => screen.showTab(tab)
        onFocusDropWanted: screen.dropFocus()
    }
    property int depthAtOpen: 0
    // Asked for the composer: once the screen has drawn its first frame it turns to the
    // journal tab, and the composer takes the keyboard a moment later.
    property bool awaitingFirstFrame: false
    Connections {
        target: screen.Window.window
        enabled: screen.awaitingFirstFrame
        function onFrameSwapped() {
            screen.awaitingFirstFrame = false
            screen.showTab(0)
            frame.focusComposerSoon()
        }
    }
    Component.onCompleted: {
        depthAtOpen = Navigator.depth()
        frame.start()
        awaitingFirstFrame = args.focusComposer === true
        frame.passGate()
    }

    // The control the tour's current step points at.
    property Item tourTarget: null
    function pointTour() {
        const step = frame.tourStep
        if (step === "input" || step === "send") {
            showTab(0)
            tourTarget = step === "input" ? composerBox.fieldItem : composerBox.sendItem
        } else if (step === "entryCard") {
            list.positionViewAtBeginning()
            const first = list.itemAtIndex(0) as JournalEntryCard
            tourTarget = first ? first.cardItem : null
        } else {
            tourTarget = null
        }
    }

    function showTab(index) {
        if (tab !== index) {
            tab = index
            frame.tabSettled(index)
        }
        dropFocus()
    }
    // The focus leaves the composer and the list for the screen itself.
    function dropFocus() { focusSink.forceActiveFocus() }
    Item { id: focusSink; objectName: "journalFocusSink" }
    function goTo(item) {
        const to = Object.assign({}, frame.menuDestination(item))
        if (to.tab !== undefined)
            showTab(to.tab)
        else if (to.screen !== undefined)
            Navigator.pushNamed(to.name, to.screen, to.arguments)
    }
    Keys.onEscapePressed: dropFocus()
    // A tap that no control takes drops the focus.
    MouseArea { anchors.fill: parent; z: -1; onClicked: screen.dropFocus() }

    JournalPageController {
        id: journal
        confirmsHideWhileShown: true
        // An entry's page shows at once, without the fade.
        onOpenRequested: (id) => Navigator.push("DetailAnalysis", { entryId: id }, false, false)
    }

    // The avatar list over the screen: when it closes (its page leaves the stack) the
    // frame looks whether another avatar was chosen there.
    property int avatarListDepth: 0
    function openAvatarList() {
        dropFocus()
        frame.avatarListOpened()
        avatarListDepth = Navigator.depth()
        Navigator.push("AvatarsView")
    }
    Connections {
        target: Navigator
        function onPagesChanged() {
            if (screen.avatarListDepth > 0 && Navigator.depth() <= screen.avatarListDepth) {
                screen.avatarListDepth = 0
                frame.avatarListClosed()
            }
        }
    }

    // The app-wide player: collapsed in the body under the top bar, over the whole
    // screen while expanded. Making its place makes sure the music library is there.
    MusicPlayerPlace { id: playerPlace }
    MusicPlayerHandOver { place: playerPlace }

    ThemedBackground { animate: false }

    // Top bar: the menu, the tab switch and the current avatar.
    Item {
        id: topBar
        objectName: "journalTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: frame.barsShown ? 56 : 0
        Behavior on height { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
        opacity: frame.barsShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        visible: opacity > 0
        clip: true
        z: 2
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
        CommonTopMenuButton {
            objectName: "journalMenuButton"
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            iconColor: AppTheme.textPrimary
            backgroundColor: AppTheme.cardColor
            borderColor: AppTheme.cardBorderColor
            onTapped: {
                screen.dropFocus()
                menu.open()
            }
        }
        Rectangle {
            id: tabSwitch
            objectName: "journalTabSwitch"
            anchors.centerIn: parent
            width: 200
            height: 36
            radius: 18
            color: AppTheme.inputBackground
            border.width: 1
            border.color: AppTheme.cardBorderColor
            Rectangle {
                x: 3 + screen.tab * (parent.width - 6) / 2
                y: 3
                width: (parent.width - 6) / 2
                height: parent.height - 6
                radius: height / 2
                color: AppTheme.accentColor
                Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            }
            Row {
                anchors.fill: parent
                anchors.margins: 3
                Repeater {
                    model: ["Journal", "Feed"]
                    delegate: Item {
                        id: tabItem
                        required property string modelData
                        required property int index
                        objectName: "journalTab_" + modelData
                        width: (tabSwitch.width - 6) / 2
                        height: tabSwitch.height - 6
                        Text {
                            anchors.centerIn: parent
                            text: tabItem.modelData
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: screen.tab === tabItem.index ? "#FFFFFF" : AppTheme.textSecondary
                        }
                        TapHandler { onTapped: screen.showTab(tabItem.index) }
                    }
                }
            }
        }
        // The current avatar: its picture, a spinner while it loads, else a person.
        Rectangle {
            id: avatar
            objectName: "journalAvatar"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            width: 40
            height: 40
            radius: 20
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.cardBorderColor
            // Cut round by a painted path, which every scene graph draws (a mask effect
            // draws nothing on the software one).
            QmRoundImage {
                id: avatarPicture
                objectName: "journalAvatarImage"
                anchors.fill: parent
                anchors.margins: 1
                sourceWidth: 144
                sourceHeight: 144
                source: frame.avatarImage
            }
            BusyIndicator {
                objectName: "journalAvatarLoading"
                anchors.centerIn: parent
                width: 22
                height: 22
                visible: frame.avatarLoading
                running: visible
            }
            Text {
                objectName: "journalAvatarPerson"
                anchors.centerIn: parent
                visible: !frame.avatarLoading && avatarPicture.status !== Image.Ready
                text: "\uf007"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 16
                color: AppTheme.textSecondary
            }
            TapHandler { onTapped: screen.openAvatarList() }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !journal.ready
        running: visible
    }

    // The journal tab.
    Item {
        objectName: "journalTabPage"
        visible: screen.tab === 0 && journal.ready
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }

        JournalComposer {
            id: composerBox
            composer: journal.composer
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            nextInTab: list
        }
        // Dictation's wash and voice wave over the tab; touches pass through.
        JournalDictationOverlay { composer: journal.composer }
        Rectangle {
            id: composerDivider
            objectName: "journalDivider"
            anchors { left: parent.left; right: parent.right; top: composerBox.bottom; leftMargin: 16; rightMargin: 16; topMargin: 12 }
            height: 1
            color: AppTheme.cardBorderColor
        }
        // "Entries" and the lock chip.
        Item {
            id: entriesHeader
            objectName: "journalEntriesHeader"
            anchors { left: parent.left; right: parent.right; top: composerDivider.bottom; leftMargin: 16; rightMargin: 16; topMargin: 6 }
            height: 32
            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                text: "Entries"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Rectangle {
                objectName: "journalLockChip"
                visible: journal.lockEnabled
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: lockRow.implicitWidth + 20
                height: 30
                radius: 15
                color: AppTheme.cardColor
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Row {
                    id: lockRow
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: journal.contentLocked ? "\uf023" : "\uf3c1"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 12
                        color: AppTheme.textPrimary
                    }
                    Text {
                        objectName: "journalLockLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: journal.contentLocked ? "Unlock" : "Lock"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.textPrimary
                    }
                }
                TapHandler { onTapped: journal.contentLocked ? journal.unlock() : journal.lockNow() }
            }
        }
        // While the first page of entries loads: a spinner in the middle of the area.
        BusyIndicator {
            objectName: "journalEntriesLoading"
            anchors { horizontalCenter: parent.horizontalCenter; top: entriesHeader.bottom; topMargin: 90 }
            visible: journal.loading
            running: visible
        }
        // The empty state: a book and the invitation.
        Text {
            objectName: "journalEmptyIcon"
            visible: !journal.loading && journal.visibleCount === 0 && !journal.searching
            anchors { horizontalCenter: parent.horizontalCenter; bottom: emptyText.top; bottomMargin: 12 }
            text: "\uf02d"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 34
            color: AppTheme.textSecondary
        }
        Text {
            id: emptyText
            objectName: "journalEmpty"
            visible: !journal.loading && journal.visibleCount === 0
            anchors { horizontalCenter: parent.horizontalCenter; top: entriesHeader.bottom; topMargin: 86 }
            text: journal.searching ? "No matches" : "Start sharing your thoughts above"
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            color: AppTheme.textSecondary
        }
        ListView {
            id: list
            objectName: "journalEntryList"
            visible: !journal.loading && journal.visibleCount > 0
            anchors { left: parent.left; right: parent.right; top: entriesHeader.bottom; topMargin: 6; bottom: parent.bottom }
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            Keys.onReturnPressed: screen.openCurrent()
            Keys.onEnterPressed: screen.openCurrent()
            Keys.onBacktabPressed: composerBox.focusField()
            spacing: 10
            // The list bounces at its ends; pulled down, it reads the entries again.
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: journal.rows
            cacheBuffer: 500
            reuseItems: true
            property real lastY: 0
            // A scroll the person starts drops the keyboard focus; where it comes to rest
            // near the end, the next page loads.
            onMovementStarted: screen.dropFocus()
            onMovementEnded: journal.listSettled(contentY - originY, contentHeight, height)
            onContentYChanged: {
                // Only the person's own scrolling of the list in view hides or shows the
                // bars (a list left moving under the other tab does not).
                if (moving && screen.tab === 0)
                    frame.listMoved(lastY, contentY, originY, originY + contentHeight - height)
                lastY = contentY
            }
            onCountChanged: if (frame.tourStep === "entryCard") screen.pointTour()
            footer: JournalListMore { width: ListView.view.width; shown: journal.hasMoreEntries }
            delegate: JournalEntryCard {
                width: ListView.view.width
                journal: screen.controller
            }
            PointHandler {
                readonly property real sceneY: point.scenePosition.y
                onActiveChanged: entriesRefresh.follow(active, point.scenePosition.y)
                onSceneYChanged: if (active) entriesRefresh.follow(true, sceneY)
            }
        }
        PullRefreshIndicator {
            id: entriesRefresh
            objectName: "journalRefresh"
            parent: list
            list: list
            busy: journal.refreshing
            onRefresh: journal.refresh()
        }
    }

    // The feed tab: the public feed; a post and a video open on pages of their own.
    Item {
        objectName: "journalFeedTab"
        visible: screen.tab === 1
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        // Made the first time the tab shows, then kept with its place.
        Loader {
            anchors.fill: parent
            active: parent.visible || status === Loader.Ready
            sourceComponent: JournalFeedView {
                onOpenPost: (post) => Navigator.push("JournalEntryDetailView", { post: post })
                // The card's running player and its place go with the video, shown at once.
                onOpenVideo: (post, player, position) => Navigator.push("FeedVideoPlayerScreen",
                    { post: post, player: player, position: position }, false, false)
                // Scrolling the feed hides and shows the bars as the entries' list does.
                onScrolled: (fromY, toY, top, end) => { if (screen.tab === 1) frame.listMoved(fromY, toY, top, end) }
            }
        }
    }

    function openCurrent() {
        const card = list.currentItem as JournalEntryCard
        if (card && card.opens)
            journal.open(card.key)
    }

    // The collapsed player's place: the body under the top bar, either tab.
    Item {
        id: collapsedPlace
        objectName: "journalPlayerCollapsedPlace"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
    }
    // The expanded player over the whole screen.
    Item { id: expandedPlace; objectName: "journalPlayerExpandedPlace"; anchors.fill: parent; z: 3 }
    GlobalMusicPlayerOverlay {
        objectName: "journalPlayerOverlay"
        parent: playerPlace.expanded ? expandedPlace : collapsedPlace
        anchors.fill: parent
    }

    FloatingAIAssistantButton {
        buttonOpacity: frame.barsShown ? 1 : 0
    }

    FeatureTourOverlay {
        anchors.fill: parent
        z: 40
        target: screen.tourTarget
        text: frame.tourText
        dim: 0.7
        onTargetTapped: frame.tourTapped()
    }

    CommonTopMenuDrawer {
        id: menu
        currentItem: CommonTopMenu.Feed
        onSelected: (item) => screen.goTo(item)
    }
}

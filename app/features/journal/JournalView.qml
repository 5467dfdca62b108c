// The list has a footer, which Qt 6.4 cannot make as a bound component, so the
// delegates reach the screen's ids unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The journal screen of the phone layout: a top bar with the "Journal" / "Feed"
// switch and the lock chip, the composer above the person's entries (pending, analysed
// and failed ones, blurred while the journal is locked) and, on the second tab, the
// feed. Tapping an analysed entry opens it on its own page. All state is the page
// controller's.
Item {
    id: screen
    objectName: "journalView"
    // The page record of the navigator: arguments "initialTab" (0 journal, 1 feed).
    property var page: ({})
    readonly property JournalPageController controller: journal
    readonly property int initialTab: {
        const args = page && page.arguments ? page.arguments : ({})
        const tab = args.initialTab === undefined ? 0 : Number(args.initialTab)
        return Math.max(0, Math.min(1, isNaN(tab) ? 0 : Math.floor(tab)))
    }
    property int tab: initialTab

    JournalPageController {
        id: journal
        onOpenRequested: (id) => Navigator.push("DetailAnalysis", { entryId: id })
    }

    ThemedBackground { animate: false }

    // Top bar.
    Item {
        id: topBar
        objectName: "journalTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        z: 2
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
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
                        TapHandler { onTapped: screen.tab = tabItem.index }
                    }
                }
            }
        }
        Rectangle {
            objectName: "journalLockChip"
            visible: journal.lockEnabled && screen.tab === 0
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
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
        }
        Text {
            objectName: "journalEmpty"
            visible: journal.visibleCount === 0
            anchors { horizontalCenter: parent.horizontalCenter; top: composerBox.bottom; topMargin: 48 }
            text: journal.searching ? "No matches" : "Start sharing your thoughts above"
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            color: AppTheme.textSecondary
        }
        ListView {
            id: list
            objectName: "journalEntryList"
            visible: journal.visibleCount > 0
            anchors { left: parent.left; right: parent.right; top: composerBox.bottom; topMargin: 12; bottom: parent.bottom }
            clip: true
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            model: journal.rows
            cacheBuffer: 500
            reuseItems: true
            onContentYChanged: journal.listScrolled(contentY - originY, contentHeight, height)
            footer: JournalListMore { width: ListView.view.width; shown: journal.hasMoreEntries }
            delegate: JournalEntryCard {
                width: ListView.view.width
                journal: screen.controller
            }
        }
    }

    // The feed tab: the public feed has its own screen.
    Item {
        objectName: "journalFeedTab"
        visible: screen.tab === 1
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        Column {
            anchors.centerIn: parent
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uf1ea"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 28
                color: AppTheme.mutedIconColor
            }
            Text {
                objectName: "journalFeedPlaceholder"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "JournalFeedView"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.textSecondary
            }
        }
    }

    FloatingAIAssistantButton {}
}

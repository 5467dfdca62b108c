// The rows are Loaders over components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The one scrolling list of the phone and the narrow desk: the header (board
// switcher, segments and who-filter, the offline line), the groups of the open work
// or the done or archived cards, and the load-older footer; on a board of one's own,
// its columns as sections.
ListView {
    id: list
    required property ActivityPageState screen
    required property ActivityPageModel activity

    objectName: "activity_list"
    clip: true
    leftMargin: 16
    rightMargin: 16
    topMargin: 8
    bottomMargin: 32
    spacing: 0
    onContentYChanged: screen.titleShown = contentY - originY + topMargin > 44

    // The focused card comes into view.
    function bringIntoView(cardId) {
        if (cardId.length === 0)
            return
        for (const prefix of ["w_", "k_", "u_", "donetoday_", "done_", "archived_"]) {
            const at = rows.indexOf(prefix + cardId)
            if (at >= 0) {
                positionViewAtIndex(at, ListView.Contain)
                return
            }
        }
    }
    Connections {
        target: list.screen
        function onFocusedCardIdChanged() { list.bringIntoView(list.screen.focusedCardId) }
    }
    Component.onCompleted: bringIntoView(screen.focusedCardId)

    model: ActivityRows {
        id: rows
        values: {
            list.activity.waiting; list.activity.upNext; list.activity.liveRuns; list.activity.tab
            return list.activity.listItems(list.screen.waitingExpanded, list.screen.workingExpanded, list.screen.upNextExpanded)
        }
    }
    delegate: Loader {
        id: listRow
        required property var entry
        required property string key
        width: ListView.view.width - 32
        sourceComponent: {
            switch (entry.type) {
            case "switcher": return switcherItem
            case "controls": return controlsItem
            case "offline": return offlineItem
            case "head": return headItem
            case "card": return cardItem
            case "live": return liveItem
            case "more": return moreItem
            case "notice": return noticeItem
            case "tray": return trayItem
            case "note": return noteItem
            case "boardNotice": return boardNoticeItem
            default: return olderItem
            }
        }
        Component {
            id: switcherItem
            ActivityBoardSwitcher {
                activity: list.activity
                form: "large"
                height: 56
                onAskForName: (title, initial, then) => nameDialog.askWith(title, initial, then)
            }
        }
        Component {
            id: controlsItem
            Item {
                height: 52
                ActivitySegments {
                    anchors.verticalCenter: parent.verticalCenter
                    segmentWidth: 84
                    items: [
                        { id: "tab_open", label: "Open", selected: list.activity.tab === "all" },
                        { id: "tab_done", label: "Done", selected: list.activity.tab === "done" }
                    ]
                    onChosen: (id) => list.activity.tab = id === "tab_done" ? "done" : "all"
                }
                ActivityWhoFilter {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    host: list.activity.filterHost
                }
            }
        }
        Component {
            id: offlineItem
            ActivityOfflineLine {}
        }
        Component {
            id: headItem
            ActivityGroupHead {
                title: listRow.entry.title
                count: listRow.entry.count
                dot: listRow.entry.dot
            }
        }
        Component {
            id: cardItem
            ActivityCardHost {
                cardId: listRow.entry.cardId
                activity: list.activity
                hasSlot: listRow.entry.hasSlot
                slotFirst: listRow.entry.slotFirst
                slotLast: listRow.entry.slotLast
                slotNotFirst: listRow.entry.slotNotFirst
                focused: list.screen.focusedCardId === cardId
                onEditRequested: (id) => list.screen.edit(id)
            }
        }
        Component {
            id: liveItem
            ActivityLiveRow {
                run: listRow.entry.run
                title: listRow.entry.run.chatTitle
                note: listRow.entry.run.stopFailed
                onStopRequested: list.activity.stopLive(listRow.entry.run.runId)
            }
        }
        Component {
            id: moreItem
            ActivityMoreRow {
                objectName: listRow.key
                label: listRow.entry.label
                onTapped: {
                    if (listRow.entry.flips === "waiting")
                        list.screen.waitingExpanded = !list.screen.waitingExpanded
                    else if (listRow.entry.flips === "working")
                        list.screen.workingExpanded = !list.screen.workingExpanded
                    else
                        list.screen.upNextExpanded = !list.screen.upNextExpanded
                }
            }
        }
        Component {
            id: noticeItem
            ActivityExecutorNotice {
                show: list.activity.hasQueuedWork
            }
        }
        Component {
            id: trayItem
            ActivityProposalTray {
                activity: list.activity
                cards: listRow.entry.cards
                more: listRow.entry.more
                onEditRequested: (id) => list.screen.edit(id)
            }
        }
        Component {
            id: noteItem
            Text {
                objectName: "archive_note"
                wrapMode: Text.Wrap
                topPadding: 6
                bottomPadding: 6
                text: "Archived cards stay saved. Restore a card to return it to Activity."
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        Component {
            id: boardNoticeItem
            Column {
                objectName: "board_empty"
                topPadding: 40
                spacing: 8
                QmIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 32
                    color: AppTheme.textHint
                    markup: '<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M9 3v18M15 3v18"/>'
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Nothing on this board yet."
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Cards you file here will show up in its columns."
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
        Component {
            id: olderItem
            ActivityOlderFooter {
                activity: list.activity
            }
        }
    }

    ActivityNameDialog {
        id: nameDialog
        property var then: null
        function askWith(title, initial, handler) {
            then = handler
            ask(title, initial)
        }
        onAnswered: (text) => { if (typeof then === "function") then(text) }
    }
}

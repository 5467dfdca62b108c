// The rows are Loaders over components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The three fixed groups of the main board's desk: waiting on you, working now (live
// chat runs, then cards at work) and up next (paused, suggested, today, later,
// anytime). Wide (1000 and more): one row in the shares 125 : 100 : 110; narrower:
// waiting beside a column of working (compact) over up next.
Item {
    id: groups
    required property ActivityBoardState board
    required property ActivityPageModel activity

    property bool wide: false
    readonly property real shareUnit: (width - 36) / 335

    // ---- waiting on you ----------------------------------------------------------
    Item {
        id: waitingGroup
        objectName: "desk_waiting"
        x: 0
        width: groups.wide ? groups.shareUnit * 125 : (groups.width - 18) / 2
        height: groups.height
        readonly property var cards: groups.activity.waiting
        readonly property int limit: groups.activity.waitingLimit(height)
        readonly property bool expanded: groups.board.waitingExpanded
                                         || (groups.board.focusedCardId.length > 0 && cards.indexOf(groups.board.focusedCardId) >= limit)
        readonly property var shown: expanded ? cards : cards.slice(0, limit)

        ActivityGroupHead {
            id: waitingHead
            width: parent.width
            title: ActivityWords.group("waiting", "title")
            count: waitingGroup.cards.length
            dot: true
        }
        ActivityEmptyLine {
            visible: waitingGroup.cards.length === 0
            anchors.top: waitingHead.bottom
            width: parent.width
            text: ActivityWords.group("waiting", "empty")
        }
        ListView {
            anchors.top: waitingHead.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            spacing: 0
            cacheBuffer: 100
            interactive: contentHeight > height
            model: ActivityRows { ids: waitingGroup.shown }
            delegate: ActivityCardHost {
                required property string key
                width: ListView.view.width
                cardId: key
                activity: groups.activity
                board: groups.board
                dragSource: true
                dragWidth: 320
                focused: groups.board.focusedCardId === key
                onEditRequested: (id) => groups.board.edit(id)
            }
            footer: ActivityMoreRow {
                objectName: "more_waiting"
                visible: waitingGroup.limit < waitingGroup.cards.length
                height: visible ? implicitHeight : 0
                label: waitingGroup.expanded ? ActivityWords.word("showLess")
                                             : groups.activity.showMoreLabel(waitingGroup.cards.length - waitingGroup.shown.length)
                onTapped: groups.board.waitingExpanded = !waitingGroup.expanded
            }
        }
    }

    // ---- working now ---------------------------------------------------------------
    Item {
        id: workingGroup
        objectName: "desk_working"
        readonly property bool compact: !groups.wide
        x: groups.wide ? waitingGroup.width + 18 : waitingGroup.width + 18
        width: groups.wide ? groups.shareUnit * 100 : (groups.width - 18) / 2
        // Compact, it is as tall as its rows: opened in full, its list at most 0.45 of the
        // groups' height.
        height: !compact ? groups.height : expanded ? Math.min(implicitHeight, groups.height * 0.45 + 36)
                                                    : implicitHeight
        // With nothing running, its empty line takes the list's place.
        implicitHeight: workingHead.height + (total === 0 ? workingEmpty.implicitHeight : workingList.contentHeight) + 8
        readonly property var runs: groups.activity.liveRuns
        readonly property var cards: groups.activity.working
        readonly property int total: runs.length + cards.length
        readonly property int limit: groups.activity.workingLimit(groups.height, compact)
        readonly property int focusAt: groups.board.focusedCardId.length > 0 ? cards.indexOf(groups.board.focusedCardId) : -1
        readonly property bool expanded: groups.board.workingExpanded || (focusAt >= 0 && focusAt + runs.length >= limit)
        readonly property int shownCount: expanded ? total : Math.min(limit, total)
        readonly property var rows: {
            const out = []
            for (let i = 0; i < runs.length && out.length < shownCount; ++i)
                out.push({ key: "live_" + runs[i].runId, type: "live", run: runs[i] })
            const shownCards = shownCount - out.length
            for (let j = 0; j < cards.length && j < shownCards; ++j)
                out.push({ key: "row_" + cards[j], type: "card", cardId: cards[j], index: j, count: Math.min(cards.length, shownCards) })
            return out
        }

        ActivityGroupHead {
            id: workingHead
            width: parent.width
            title: ActivityWords.group("working", "title")
            count: workingGroup.total
        }
        ActivityEmptyLine {
            id: workingEmpty
            objectName: "working_empty"
            visible: workingGroup.total === 0
            anchors.top: workingHead.bottom
            width: parent.width
            text: ActivityWords.group("working", "empty")
        }
        ListView {
            id: workingList
            anchors.top: workingHead.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            interactive: contentHeight > height
            model: ActivityRows { values: workingGroup.rows }
            delegate: Loader {
                id: workingRow
                required property var entry
                width: ListView.view.width
                sourceComponent: entry.type === "live" ? liveRow : cardRow
                Component {
                    id: liveRow
                    ActivityLiveRow {
                        run: workingRow.entry.run
                        title: workingRow.entry.run.chatTitle
                        note: workingRow.entry.run.stopFailed
                        onStopRequested: groups.activity.stopLive(workingRow.entry.run.runId)
                    }
                }
                Component {
                    id: cardRow
                    ActivityCardHost {
                        cardId: workingRow.entry.cardId
                        activity: groups.activity
                        hasSlot: true
                        slotFirst: workingRow.entry.index === 0
                        slotLast: workingRow.entry.index === workingRow.entry.count - 1
                        slotNotFirst: workingRow.entry.index > 0
                        focused: groups.board.focusedCardId === cardId
                        onEditRequested: (id) => groups.board.edit(id)
                    }
                }
            }
            footer: ActivityMoreRow {
                objectName: "more_working"
                visible: workingGroup.limit < workingGroup.total
                height: visible ? implicitHeight : 0
                label: workingGroup.expanded ? ActivityWords.word("showLess")
                                             : groups.activity.showMoreLabel(workingGroup.total - workingGroup.limit)
                onTapped: groups.board.workingExpanded = !workingGroup.expanded
            }
        }
    }

    // ---- up next -------------------------------------------------------------------
    Item {
        id: upNextGroup
        objectName: "desk_upnext"
        x: groups.wide ? workingGroup.x + workingGroup.width + 18 : workingGroup.x
        y: groups.wide ? 0 : workingGroup.height + 6
        width: groups.wide ? groups.shareUnit * 110 : workingGroup.width
        height: groups.height - y
        readonly property var sections: groups.activity.upNextSections
        readonly property int count: {
            let n = 0
            for (let i = 0; i < sections.length; ++i)
                n += sections[i].cards.length
            return n
        }

        ActivityGroupHead {
            id: upNextHead
            width: parent.width
            title: ActivityWords.group("upnext", "title")
            count: upNextGroup.count
        }
        ActivityExecutorNotice {
            id: upNextNotice
            anchors.top: upNextHead.bottom
            width: parent.width
            show: groups.activity.hasQueuedWork
        }
        Rectangle {
            id: upNextFrame
            anchors.top: upNextNotice.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            radius: 16
            color: AppTheme.cardColor
            border.color: AppTheme.cardBorderColor
            clip: true

            ListView {
                id: upNextList
                objectName: "desk_upnext_list"
                // The focused card comes into view.
                function bringIntoView(cardId) {
                    const at = cardId.length > 0 ? upNextRows.indexOf("row_" + cardId) : -1
                    if (at >= 0)
                        positionViewAtIndex(at, ListView.Contain)
                }
                Connections {
                    target: groups.board
                    function onFocusedCardIdChanged() { upNextList.bringIntoView(groups.board.focusedCardId) }
                }
                // A short plan is as tall as its entries; a long one fills the frame and
                // scrolls.
                width: parent.width
                height: upNextList.count <= 14 ? Math.min(upNextList.contentHeight, upNextFrame.height)
                                               : upNextFrame.height
                clip: true
                cacheBuffer: 100
                interactive: !groups.board.dragging
                model: ActivityRows {
                    id: upNextRows
                    values: {
                        groups.activity.upNextSections
                        return groups.activity.upNextEntries(groups.board.composingColumn, groups.board.dragging)
                    }
                }
                delegate: Loader {
                    id: upRow
                    required property var entry
                    required property string key
                    objectName: key
                    width: ListView.view.width
                    sourceComponent: entry.type === "label" ? labelEntry
                                   : entry.type === "compose" ? composeEntry
                                   : entry.type === "zoneNow" ? nowEntry
                                   : entry.type === "row" ? rowEntry
                                   : entry.type === "zone" ? zoneEntry
                                   : endEntry
                    Component {
                        id: labelEntry
                        ActivitySectionTarget {
                            board: groups.board
                            activity: groups.activity
                            section: upRow.entry.section
                            ActivitySectionLabel {
                                width: parent.width
                                board: groups.board
                                section: upRow.entry.section
                                first: upRow.entry.first
                            }
                        }
                    }
                    Component {
                        id: composeEntry
                        CardComposer {
                            controller: groups.activity.controller
                            columnId: upRow.entry.section.columnId
                            onClosed: groups.board.composingColumn = ""
                        }
                    }
                    Component {
                        id: nowEntry
                        ActivityZoneTarget {
                            board: groups.board
                            activity: groups.activity
                            zoneKey: "now"
                            columnRule: "now"
                            ActivityDropLine {
                                width: parent.width
                                zoneKey: "now"
                                words: "Now · in 30 minutes"
                                lit: groups.board.litZone === "now"
                            }
                        }
                    }
                    Component {
                        id: rowEntry
                        ActivityUpNextRow {
                            board: groups.board
                            activity: groups.activity
                            section: upRow.entry.section
                            cardId: upRow.entry.cardId
                            index: upRow.entry.index
                        }
                    }
                    Component {
                        id: zoneEntry
                        ActivitySectionTarget {
                            board: groups.board
                            activity: groups.activity
                            section: upRow.entry.section
                            ActivityDropLine {
                                width: parent.width
                                zoneKey: upRow.entry.section.key
                                lit: groups.board.litZone === upRow.entry.section.key
                            }
                        }
                    }
                    Component {
                        id: endEntry
                        Item { height: 6 }
                    }
                }
            }
            ActivityEdgeScroll {
                visible: groups.board.dragging
                anchors.top: parent.top
                width: parent.width
                height: 36
                list: upNextList
                activity: groups.activity
                step: -9
            }
            ActivityEdgeScroll {
                visible: groups.board.dragging
                anchors.bottom: parent.bottom
                width: parent.width
                height: 36
                list: upNextList
                activity: groups.activity
                step: 9
            }
        }
    }
}

// The list's footer is a component the list makes itself, which Qt 6.4 refuses to
// make of bound components, so its ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The audio library: recordings by day, newest first, with collapsible days, endless
// paging, "Load older" and pull-to-refresh.
ListView {
    id: list
    objectName: "recordingsList"
    property RecordingsScreenModel library
    signal openEditor(string recordingId, string segmentId)
    signal menuRequested(string recordingId, string title, var tile)
    model: library ? library.audioRows : null
    spacing: 8
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    reuseItems: true
    cacheBuffer: 400
    leftMargin: 16
    rightMargin: 16
    topMargin: 8

    // Every row holds both a day header and a tile and shows the one its kind asks for,
    // so a reused row never builds a new item. A reused row may hold the other kind of
    // row for a moment, so each part reads its own kind only.
    readonly property var blankRecording: ({ id: "", title: "", meta: "", sourceIcon: "", statusLabel: "",
                                             statusColor: "transparent", statusIcon: "", playing: false,
                                             playable: false, uploading: false })
    delegate: Item {
        id: cell
        required property string kind
        required property string key
        required property var row
        readonly property bool isDay: kind === "day"
        width: list.width - 32
        height: isDay ? header.height : tile.height
        RecordingsDayHeader {
            id: header
            visible: cell.isDay
            width: parent.width
            label: cell.row.label !== undefined ? cell.row.label : ""
            count: cell.row.count !== undefined ? cell.row.count : 0
            collapsed: cell.row.collapsed === true
            onToggled: list.library.toggleDay(cell.key)
        }
        RecordingTile {
            id: tile
            visible: !cell.isDay
            width: parent.width
            library: list.library
            row: cell.row.meta !== undefined ? cell.row : list.blankRecording
            onOpenEditor: (recordingId, segmentId) => list.openEditor(recordingId, segmentId)
            onMenuRequested: (recordingId, title) => list.menuRequested(recordingId, title, tile)
        }
    }

    footer: Column {
        width: list.width - 32
        RecordingsPageFooter {
            objectName: "recordingsFooter"
            width: parent.width
            loadingMore: list.library ? list.library.loadingMore : false
            hasMore: list.library ? list.library.hasMore : false
            summary: list.library ? list.library.audioSummary : ""
            onLoadMore: list.library.loadMore()
        }
        Item { width: 1; height: 140 }
    }

    // Near the end the next page is asked for; the controller ignores calls while one loads.
    function onScroll() {
        if (library && contentHeight > 0 && contentY + height > contentHeight + originY - 420)
            library.loadMore()
    }
    onContentYChanged: onScroll()

    PointHandler {
        readonly property real sceneY: point.scenePosition.y
        onActiveChanged: refreshIndicator.follow(active, point.scenePosition.y)
        onSceneYChanged: if (active) refreshIndicator.follow(true, sceneY)
    }
    PullRefreshIndicator {
        id: refreshIndicator
        parent: list
        list: list
        onRefresh: list.library.refresh()
    }
}

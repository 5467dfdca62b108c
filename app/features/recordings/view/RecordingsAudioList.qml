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
    property bool refreshing: false
    model: library ? library.audioRows : null
    spacing: 8
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    reuseItems: true
    cacheBuffer: 400
    leftMargin: 16
    rightMargin: 16
    topMargin: 8

    delegate: Loader {
        id: cell
        required property string kind
        required property string key
        required property var row
        width: list.width - 32
        sourceComponent: kind === "day" ? dayRow : recordingRow
        Component {
            id: dayRow
            RecordingsDayHeader {
                label: cell.row.label
                count: cell.row.count
                collapsed: cell.row.collapsed
                onToggled: list.library.toggleDay(cell.key)
            }
        }
        Component {
            id: recordingRow
            RecordingTile {
                library: list.library
                row: cell.row
                onOpenEditor: (recordingId, segmentId) => list.openEditor(recordingId, segmentId)
            }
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
    onContentYChanged: {
        if (library && contentHeight > 0 && contentY + height > contentHeight + originY - 420)
            library.loadMore()
        if (contentY < originY - topMargin - 80 && !refreshing) {
            refreshing = true
            library.refresh()
        }
    }
    onMovementEnded: refreshing = false
}

// The list's header and footer are components the list makes itself, which Qt 6.4
// refuses to make of bound components, so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The video library: the size line, takes by day as posters two to a row, endless
// paging and pull-to-refresh.
ListView {
    id: grid
    objectName: "videoList"
    property RecordingsScreenModel library
    readonly property real cellWidth: (width - 32 - 12) / 2
    signal play(string takeId)
    signal menuRequested(var take, var tile)
    model: library ? library.videoRows : null
    spacing: 12
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    leftMargin: 16
    rightMargin: 16
    topMargin: 8

    header: Item {
        width: grid.width - 32
        height: 30
        Row {
            id: meta
            objectName: "videoMeta"
            visible: grid.library && grid.library.videoMeta.length > 0
            spacing: 6
            Text { text: "\uf3cd"; color: AppTheme.textHint; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11 }
            Text {
                objectName: "videoMetaText"
                text: grid.library ? grid.library.videoMeta : ""
                color: AppTheme.textHint
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
    }

    delegate: Loader {
        id: cell
        required property string kind
        required property string key
        required property var row
        width: grid.width - 32
        sourceComponent: kind === "day" ? dayRow : takesRow
        Component {
            id: dayRow
            RecordingsDayHeader {
                label: cell.row.label !== undefined ? cell.row.label : ""
                count: cell.row.count !== undefined ? cell.row.count : 0
                collapsed: cell.row.collapsed === true
                onToggled: grid.library.toggleVideoDay(cell.key)
            }
        }
        Component {
            id: takesRow
            Row {
                spacing: 12
                height: grid.cellWidth / 0.62
                Repeater {
                    model: cell.row.takes !== undefined ? cell.row.takes : []
                    VideoTakeTile {
                        required property var modelData
                        width: grid.cellWidth
                        height: grid.cellWidth / 0.62
                        library: grid.library
                        take: modelData
                        onPlay: takeId => grid.play(takeId)
                        onMenuRequested: take => grid.menuRequested(take, this)
                    }
                }
            }
        }
    }

    footer: Column {
        width: grid.width - 32
        RecordingsPageFooter {
            objectName: "videoFooter"
            width: parent.width
            loadingMore: grid.library ? grid.library.videoLoadingMore : false
            hasMore: grid.library ? grid.library.videoHasMore : false
            summary: grid.library ? grid.library.videoSummary : ""
            onLoadMore: grid.library.loadMoreVideo()
        }
        Item { width: 1; height: 140 }
    }

    onContentYChanged: {
        if (library && contentHeight > 0 && contentY + height > contentHeight + originY - 420)
            library.loadMoreVideo()
    }

    PointHandler {
        readonly property real sceneY: point.scenePosition.y
        onActiveChanged: refreshIndicator.follow(active, point.scenePosition.y)
        onSceneYChanged: if (active) refreshIndicator.follow(true, sceneY)
    }
    PullRefreshIndicator {
        id: refreshIndicator
        parent: grid
        list: grid
        onRefresh: grid.library.reloadVideo()
        busy: grid.library ? grid.library.videoLoading : false
    }
}

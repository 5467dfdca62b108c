pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The play history, newest first, under a header for each day. A tap plays the track
// with the whole history as the queue; 600 pixels before the end the next page is
// asked for, and a pull past the top reloads it.
Item {
    id: history
    required property MusicLibraryScreen screen
    readonly property var items: history.screen.historyItems

    Column {
        objectName: "musicHistoryEmpty"
        visible: history.items.length === 0
        y: 120
        width: parent.width
        spacing: 10
        QmSpinner {
            objectName: "musicHistoryLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: history.screen.historyLoading
            running: visible
            width: 32
            height: 32
            strokeWidth: 3
            color: QmDt.accent
        }
        QmFaIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !history.screen.historyLoading
            text: "\uf1da"
            size: 36
            color: QmDt.textTertiary
        }
        QmDtText {
            objectName: "musicHistoryEmptyMessage"
            visible: !history.screen.historyLoading
            width: parent.width - 48
            x: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            text: "Songs you play on any device show up here."
            color: QmDt.textSecondary
        }
    }
    ListView {
        id: rows
        objectName: "musicHistoryRows"
        anchors.fill: parent
        clip: true
        bottomMargin: 110
        boundsBehavior: Flickable.DragAndOvershootBounds
        // Keyed rows: a page that joins or a row that comes or goes leaves the rest in
        // place, and the list where the person scrolled it.
        model: ActivityRows { values: history.items }
        onContentYChanged: {
            const left = Math.max(0, contentHeight - height - (contentY - originY))
            if (left < 600)
                history.screen.loadMoreHistory()
        }
        delegate: Item {
            id: row
            required property var entry
            width: rows.width
            height: entry.kind === "header" ? 36 : entry.kind === "track" ? 78 : 40
            QmDtText {
                objectName: "musicHistoryDay"
                visible: row.entry.kind === "header"
                x: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                text: row.entry.label || ""
                font.weight: Font.Bold
                font.pixelSize: 13
                color: QmDt.textSecondary
            }
            MusicLibTile {
                objectName: "musicHistoryTile_" + (row.entry.index === undefined ? "" : row.entry.index)
                visible: row.entry.kind === "track"
                x: 12
                y: 3
                width: parent.width - 24
                height: 72
                tile: row.entry.tile || ({})
                screen: history.screen
                onTapped: history.screen.playHistoryTrack(row.entry.index)
            }
            QmSpinner {
                objectName: "musicHistoryLoadingMore"
                anchors.centerIn: parent
                visible: row.entry.kind === "loading"
                running: visible
                width: 20
                height: 20
                strokeWidth: 2.5
                color: QmDt.textSecondary
            }
        }
        // Pulled down, the first page loads again; the indicator turns until it has.
        PointHandler {
            readonly property real sceneY: point.scenePosition.y
            onActiveChanged: historyRefresh.follow(active, point.scenePosition.y)
            onSceneYChanged: if (active) historyRefresh.follow(true, sceneY)
        }
        PullRefreshIndicator {
            id: historyRefresh
            objectName: "musicHistoryRefresh"
            parent: rows
            list: rows
            busy: history.screen.historyRefreshing
            disc: QmDt.panelBg
            rim: QmDt.border
            accent: QmDt.accent
            onRefresh: history.screen.refreshHistory()
        }
    }
}

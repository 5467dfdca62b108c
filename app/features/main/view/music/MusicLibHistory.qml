pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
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
        BusyIndicator {
            objectName: "musicHistoryLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: history.screen.historyLoading
            running: visible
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
        model: history.items
        onContentYChanged: {
            const left = Math.max(0, contentHeight - height - (contentY - originY))
            if (left < 600)
                history.screen.loadMoreHistory()
        }
        onDragEnded: if (contentY - originY < -60) history.screen.refreshHistory()
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            width: rows.width
            height: modelData.kind === "header" ? 36 : modelData.kind === "track" ? 78 : 40
            QmDtText {
                objectName: "musicHistoryDay"
                visible: row.modelData.kind === "header"
                x: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                text: row.modelData.label || ""
                font.weight: Font.Bold
                font.pixelSize: 13
                color: QmDt.textSecondary
            }
            MusicLibTile {
                objectName: "musicHistoryTile_" + (row.modelData.index === undefined ? "" : row.modelData.index)
                visible: row.modelData.kind === "track"
                x: 12
                y: 3
                width: parent.width - 24
                height: 72
                tile: row.modelData.tile || ({})
                onTapped: history.screen.playHistoryTrack(row.modelData.index)
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: row.modelData.kind === "loading"
                running: visible
                width: 24
                height: 24
            }
        }
    }
}

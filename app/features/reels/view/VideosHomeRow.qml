pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One row of the videos home: its header and a sideways list of 9:16 tiles with a
// play badge, the views and the caption. Scrolling near its end grows the rows.
Column {
    id: row
    property string title: ""
    property color ink: "white"
    property var videos: []
    property VideosHomeController controller
    property real tileWidth: 122
    property real tileHeight: 216.89
    visible: videos.length > 0
    // The keys came to one of the row's tiles (the page scrolls the row into view).
    signal keysArrived()

    Text {
        leftPadding: 16
        topPadding: 24
        bottomPadding: 12
        text: row.title
        color: row.ink
        font.pixelSize: 17
        font.bold: true
    }
    ListView {
        id: list
        width: row.width
        height: row.tileHeight + 44
        orientation: ListView.Horizontal
        leftMargin: 8
        rightMargin: 8
        clip: true
        model: row.videos
        onActiveFocusChanged: if (activeFocus) row.keysArrived()
        onContentXChanged: if (row.controller) row.controller.rowScrolled(contentX + leftMargin, Math.max(0, contentWidth + leftMargin + rightMargin - width))
        delegate: VideosHomeTile {
            tileWidth: row.tileWidth
            tileHeight: row.tileHeight
            ink: row.ink
            controller: row.controller
            onTapped: video => { if (row.controller) row.controller.playVideo(video, row.videos) }
        }
    }
}

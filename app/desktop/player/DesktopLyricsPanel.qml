pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The current track's lyrics in the context rail (and on the full player's lyrics
// stage): a ring while they load, a note when there are none, else the lines with the
// one being sung highlighted and kept in view.
Item {
    id: root
    NowPlayingLyrics { id: lyrics }

    BusyIndicator {
        objectName: "lyricsLoading"
        anchors.centerIn: parent
        width: 26
        height: 26
        running: lyrics.loading
        visible: lyrics.loading
    }
    NowPlayingEmptyPanel {
        objectName: "lyricsEmpty"
        anchors.centerIn: parent
        width: root.width
        visible: !lyrics.loading && !lyrics.hasLyrics
        icon: "\uf130"
        title: "No lyrics"
        message: "This track has no synced or embedded lyrics."
    }
    ListView {
        ScrollBar.vertical: QmDesktopScrollBar {}
        id: list
        objectName: "lyricsList"
        anchors.fill: parent
        visible: !lyrics.loading && lyrics.hasLyrics
        clip: true
        model: lyrics.lines
        spacing: 10
        currentIndex: lyrics.currentLine
        highlightFollowsCurrentItem: false
        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Center)
        topMargin: 16
        bottomMargin: 16
        delegate: Text {
            required property var modelData
            required property int index
            width: ListView.view.width
            wrapMode: Text.Wrap
            text: modelData.text
            font.family: QmDt.fontFamily
            font.pixelSize: 15
            font.weight: index === lyrics.currentLine ? Font.Bold : Font.Medium
            color: index === lyrics.currentLine ? QmDt.textPrimary : QmDt.textTertiary
        }
    }
}

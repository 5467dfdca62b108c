pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The newest ready tracks, a few at a time, with "Load more" while more are there.
MusicLibSectionShell {
    id: recentShelf
    glyph: "\uf017"
    tint: "#43a047"
    Column {
        width: recentShelf.width - 52
        spacing: 6
        Repeater {
            model: recentShelf.section.tiles || []
            delegate: MusicLibTile {
                required property var modelData
                required property int index
                objectName: "musicTile_recent_" + index
                width: parent ? parent.width : 0
                tile: modelData
                screen: recentShelf.screen
                onTapped: recentShelf.screen.playSectionTrack(recentShelf.sectionIndex, index)
            }
        }
        // "Load more" stands 12 below the last tile.
        Item {
            visible: recentShelf.section.loadMore === true
            width: parent.width
            height: loadMore.height + 6
            AbstractButton {
                id: loadMore
                objectName: "musicLoadMoreRecent"
                y: 6
                width: parent.width
                height: 40
                onClicked: recentShelf.screen.loadMoreRecentlyAdded()
                background: Rectangle { radius: 12; color: Qt.alpha(QmDt.accent, 0.1) }
                contentItem: QmDtText {
                    lineHeight: 1
                    text: "Load more"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: QmDt.accent
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}

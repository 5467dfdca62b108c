pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The results: a spinner while a first page loads; the grid of tiles (at most 190
// wide, 0.86 wide to high, 12 apart) with its footer; or the empty state.
Item {
    id: results
    required property MediaLibraryPage library

    readonly property int columns: Math.max(1, Math.ceil((grid.width + 12) / (190 + 12)))
    // A cell is a tile and the 12 after it: whole cells of the grid's width, so that the
    // last column fits in the row.
    readonly property real tileWidth: Math.floor(grid.width / columns) - 12

    QmLoading {
        objectName: "mediaLibraryLoading"
        anchors.centerIn: parent
        visible: results.library.loading
        size: 22
    }

    QmEmptyState {
        objectName: "mediaLibraryEmpty"
        anchors.centerIn: parent
        visible: !results.library.loading && results.library.answered && results.library.count === 0
        icon: "\uf010"
        title: results.library.emptyTitle
        message: results.library.emptyText
    }

    // A table of rows of `columns` tiles: tiles that scroll out are handed the assets
    // that scroll in, rather than destroyed and made again for every row.
    TableView {
        id: grid
        objectName: "mediaLibraryGrid"
        width: parent.width - 10
        height: parent.height - footer.height
        visible: results.library.count > 0
        clip: true
        columnSpacing: 12
        rowSpacing: 12
        columnWidthProvider: function(column) { return results.tileWidth }
        rowHeightProvider: function(row) { return results.tileWidth / 0.86 }
        model: results.library.assets
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: QmDesktopScrollBar {}
        onContentYChanged: results.library.scrolled(grid.contentY - grid.originY, grid.height, grid.contentHeight)
        onContentHeightChanged: results.library.scrolled(grid.contentY - grid.originY, grid.height, grid.contentHeight)
        onWidthChanged: grid.forceLayout()
        delegate: MediaAssetTile {
            library: results.library
        }
    }
    Binding {
        target: results.library.assets
        property: "columns"
        value: results.columns
    }
    MediaLibraryFooter {
        id: footer
        anchors.bottom: parent.bottom
        width: grid.width
        visible: results.library.count > 0
        library: results.library
    }
}

import QtQuick
import Quillmere

// The frame of a review sheet: a sheet along the bottom that opens at 90 % of the
// height and is dragged by its handle between 50 % and 96 %, rounded at the top, on
// the theme's background gradient with a thin divider-coloured border; the drag
// handle, the scrolling body and the action bar at its foot. Dragged below its least
// height it asks to be dismissed.
Item {
    id: scaffold

    // The scrolling content, and the action bar (a SheetActionBar).
    default property alias body: bodyColumn.data
    property Item actionBar: null
    property real initialExtent: SheetKit.initialExtent
    property real minExtent: SheetKit.minExtent
    property real maxExtent: SheetKit.maxExtent
    property real extent: initialExtent
    readonly property Flickable scroller: flick
    signal dismissRequested()

    anchors.fill: parent

    Rectangle {
        id: frame
        objectName: "sheetScaffoldFrame"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: scaffold.height * scaffold.extent
        radius: 24
        border.width: 1
        border.color: AppTheme.dividerColor
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: AppTheme.backgroundGradient[0] }
            GradientStop { position: 0.5; color: AppTheme.backgroundGradient[1] }
            GradientStop { position: 1; color: AppTheme.backgroundGradient[2] }
        }
        MouseArea { anchors.fill: parent }

        Rectangle {
            id: handle
            objectName: "sheetScaffoldHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 40
            height: 4
            radius: 2
            color: AppTheme.dividerColor
        }
        MouseArea {
            objectName: "sheetScaffoldDrag"
            anchors.left: parent.left
            anchors.right: parent.right
            height: 28
            property real startY: 0
            property real startExtent: 0
            cursorShape: Qt.SizeVerCursor
            onPressed: (mouse) => { startY = mapToItem(scaffold, 0, mouse.y).y; startExtent = scaffold.extent }
            onPositionChanged: (mouse) => {
                const wanted = startExtent - (mapToItem(scaffold, 0, mouse.y).y - startY) / Math.max(1, scaffold.height)
                if (wanted < scaffold.minExtent - 0.1)
                    scaffold.dismissRequested()
                scaffold.extent = Math.max(scaffold.minExtent, Math.min(scaffold.maxExtent, wanted))
            }
        }

        Flickable {
            id: flick
            objectName: "sheetScaffoldBody"
            anchors.top: handle.bottom
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: barHolder.top
            contentHeight: bodyColumn.implicitHeight
            clip: true
            Column {
                id: bodyColumn
                width: flick.width
            }
        }
        Item {
            id: barHolder
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: scaffold.actionBar !== null ? scaffold.actionBar.implicitHeight : 0
            children: scaffold.actionBar !== null ? [scaffold.actionBar] : []
        }
    }
}

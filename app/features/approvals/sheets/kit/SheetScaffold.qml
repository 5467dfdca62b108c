import QtQuick
import Quillmere

// The frame of a review sheet: a sheet along the bottom that opens at 90 % of the
// height and is dragged between 50 % and 96 %, rounded at the top, on the theme's
// background gradient with a thin divider-coloured border; the drag handle, the
// scrolling body and the action bar at its foot. A drag anywhere on the sheet is one
// gesture that both moves the sheet and scrolls its body (SheetKit.dragStep); on a text
// field the mouse selects instead (a TextEdit keeps the grab of a mouse press that
// selects). Dragged below its least height it asks to be dismissed. With `fitContent`
// the sheet takes
// only the height its content needs, at most the height less `topInset`. A press that
// no control takes is told as `backgroundTapped`.
Item {
    id: scaffold

    // The scrolling content, and the action bar (a SheetActionBar).
    default property alias body: bodyColumn.data
    property Item actionBar: null
    // What stays above the scrolling body, under the handle (a sheet's header), if any.
    property Item header: null
    property real initialExtent: SheetKit.initialExtent
    property real minExtent: SheetKit.minExtent
    property real maxExtent: SheetKit.maxExtent
    property real extent: initialExtent
    property bool fitContent: false
    property real topInset: 0
    readonly property Flickable scroller: flick
    readonly property real naturalHeight: 24 + headerHolder.height + bodyColumn.implicitHeight + barHolder.height
    signal dismissRequested()
    signal backgroundTapped()

    anchors.fill: parent

    Item {
        id: frame
        objectName: "sheetScaffoldFrame"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: scaffold.fitContent ? Math.min(scaffold.naturalHeight, scaffold.height - scaffold.topInset)
                                    : scaffold.height * scaffold.extent
        // Rounded at the top only: the face runs one radius past the bottom edge, which
        // meets the window's, and that part is cut off, so the bottom corners are square.
        clip: true
        Rectangle {
            id: face
            objectName: "sheetScaffoldFace"
            // The share of the face that shows: the gradient runs over that share.
            readonly property real shown: height > 0 ? frame.height / height : 1
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: parent.height + radius
            radius: 24
            border.width: 1
            border.color: AppTheme.dividerColor
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: AppTheme.backgroundGradient[0] }
                GradientStop { position: 0.5 * face.shown; color: AppTheme.backgroundGradient[1] }
                GradientStop { position: face.shown; color: AppTheme.backgroundGradient[2] }
            }
        }
        MouseArea {
            objectName: "sheetScaffoldBackground"
            anchors.fill: parent
            onClicked: scaffold.backgroundTapped()
        }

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
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.SizeVerCursor
        }

        // Scrolling the body and dragging the sheet are one gesture: each step first
        // moves the sheet as far as it goes, the rest scrolls the body.
        DragHandler {
            id: sheetDrag
            objectName: "sheetScaffoldDragHandler"
            target: null
            xAxis.enabled: false
            property real lastY: 0
            property real pulledBelow: 0
            property bool started: false
            // A drag asks to be dismissed once.
            property bool dismissing: false
            onActiveChanged: if (!active) { started = false; dismissing = false }
            onCentroidChanged: {
                if (!active)
                    return
                // The way the pointer went before the drag was recognised counts too.
                if (!started) {
                    started = true
                    lastY = centroid.scenePressPosition.y
                    pulledBelow = 0
                }
                let dy = centroid.scenePosition.y - lastY
                lastY = centroid.scenePosition.y
                // Going back up first takes back what was pulled below the least height.
                if (dy < 0 && pulledBelow > 0) {
                    const back = Math.min(pulledBelow, -dy / Math.max(1, scaffold.height))
                    pulledBelow -= back
                    dy += back * scaffold.height
                }
                const top = scaffold.fitContent ? scaffold.extent : scaffold.maxExtent
                const step = SheetKit.dragStep(scaffold.extent, top, flick.contentY,
                                               Math.max(0, flick.contentHeight + flick.bottomMargin - flick.height),
                                               dy, scaffold.height)
                flick.contentY = step.y
                if (step.x < scaffold.minExtent || (scaffold.fitContent && step.x < scaffold.extent)) {
                    pulledBelow += (scaffold.fitContent ? scaffold.extent : scaffold.minExtent) - step.x
                    if (pulledBelow > 0.1 && !dismissing) {
                        dismissing = true
                        scaffold.dismissRequested()
                    }
                    if (!scaffold.fitContent)
                        scaffold.extent = scaffold.minExtent
                    return
                }
                if (!scaffold.fitContent)
                    scaffold.extent = Math.min(scaffold.maxExtent, step.x)
            }
        }
        WheelHandler {
            objectName: "sheetScaffoldWheel"
            target: null
            onWheel: (event) => {
                const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                const most = Math.max(0, flick.contentHeight + flick.bottomMargin - flick.height)
                flick.contentY = Math.max(0, Math.min(most, flick.contentY - dy))
            }
        }

        Item {
            id: headerHolder
            objectName: "sheetScaffoldHeader"
            anchors.top: handle.bottom
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.right: parent.right
            height: scaffold.header !== null ? scaffold.header.implicitHeight : 0
            children: scaffold.header !== null ? [scaffold.header] : []
        }
        Flickable {
            id: flick
            objectName: "sheetScaffoldBody"
            anchors.top: headerHolder.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            // The body runs on under the action bar, which blurs what passes behind it.
            bottomMargin: barHolder.height
            contentHeight: bodyColumn.implicitHeight
            interactive: false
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
            Binding {
                target: scaffold.actionBar
                property: "backdrop"
                value: flick
                when: scaffold.actionBar !== null
            }
        }
    }
}

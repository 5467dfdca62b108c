// The rows are Loaders over components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The activity board of the desk. On the main board: the three fixed groups, the
// person's custom columns beside them (scrolled sideways) and the rail of what was
// done today; on any other board its columns side by side. Cards move by drag and
// drop: where a card lands decides what is written (the page model judges and
// applies the drop; the result comes back as the controller's next snapshot).
//
// The board holds the drag: one picture follows the pointer (a card 90 % opaque, its
// top-left 110 left of and 20 above the pointer; a column's 180-wide chip 60 left and
// 16 above), and the drop zones that exist only while dragging show with `dragging`.
Item {
    id: todayBoard
    objectName: "today_board"

    required property ActivityPageModel activity
    property string focusedCardId: ""
    signal editRequested(string cardId)

    // What the board's parts share: the open composer, expansions, the done rail and
    // the drag under way.
    readonly property ActivityBoardState state: boardState
    // Opens groups in full to show a focused card; a group already open stays open.
    function openGroups(waiting, working) {
        if (waiting)
            boardState.waitingExpanded = true
        if (working)
            boardState.workingExpanded = true
    }

    ActivityBoardState {
        id: boardState
        focusedCardId: todayBoard.focusedCardId
        onEditRequested: (id) => todayBoard.editRequested(id)
        onDragMoved: (scenePoint) => {
            const p = todayBoard.mapFromItem(null, scenePoint.x, scenePoint.y)
            if (boardState.dragKind === "column") {
                columnGhost.x = p.x - 60
                columnGhost.y = p.y - 16
                if (!columnGhost.Drag.active)
                    columnGhost.Drag.active = true
            } else {
                cardGhost.x = p.x - 110
                cardGhost.y = p.y - 20
                if (!cardGhost.Drag.active)
                    cardGhost.Drag.active = true
            }
        }
        // A drag that ended without a drop (its source went) lets its picture go,
        // after the event that ended it.
        onDragEnded: todayBoard.endPictures()
        onDropWanted: {
            if (boardState.dragKind === "column")
                columnGhost.Drag.drop()
            else
                cardGhost.Drag.drop()
        }
    }

    function endPictures() {
        if (cardGhost.Drag.active)
            cardGhost.Drag.cancel()
        if (columnGhost.Drag.active)
            columnGhost.Drag.cancel()
    }

    readonly property bool wide: width >= 1000
    readonly property bool hasCustomColumns: activity.customColumns.length > 0
    readonly property real railWidth: boardState.doneOpen ? 300 : 44
    readonly property real groupsWidth: Math.max(0, width - 48 - railWidth - 18)
    readonly property real groupsHeight: hasCustomColumns ? height - 14 : height

    Loader {
        id: layout
        anchors.fill: parent
        sourceComponent: todayBoard.activity.activeBoardIsMain ? deskComponent : columnsComponent
    }

    Component {
        id: deskComponent
        Item {
            Item {
                id: left
                x: 24
                width: todayBoard.groupsWidth
                height: todayBoard.height

                Loader {
                    active: !todayBoard.hasCustomColumns
                    width: todayBoard.groupsWidth
                    height: todayBoard.groupsHeight
                    sourceComponent: ActivityBoardGroups {
                        objectName: "desk_groups"
                        board: boardState
                        activity: todayBoard.activity
                        wide: todayBoard.wide
                    }
                }
                Loader {
                    active: todayBoard.hasCustomColumns
                    anchors.fill: parent
                    sourceComponent: sidewaysComponent
                }
            }
            ActivityDoneRail {
                x: left.x + left.width + 18
                width: todayBoard.railWidth
                height: todayBoard.height
                board: boardState
                activity: todayBoard.activity
            }
        }
    }

    Component {
        id: sidewaysComponent
                Flickable {
                    id: sideways
                    objectName: "desk_sideways"
                    clip: true
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    contentWidth: deskRow.width
                    contentHeight: height
                    interactive: !boardState.dragging
                    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }
                    Row {
                        id: deskRow
                        spacing: 18
                        // A 4 gap after "Add column", not another 18.
                        rightPadding: 4
                        ActivityBoardGroups {
                            objectName: "desk_groups"
                            width: todayBoard.groupsWidth
                            height: todayBoard.groupsHeight
                            board: boardState
                            activity: todayBoard.activity
                            wide: todayBoard.wide
                        }
                        Repeater {
                            model: todayBoard.hasCustomColumns ? todayBoard.activity.customColumns : []
                            delegate: ActivityColumnView {
                                required property var modelData
                                // A column far off to the side builds its cards once it
                                // scrolls near.
                                shown: x - sideways.contentX < sideways.width + 340 && x + width - sideways.contentX > -340
                                column: modelData
                                board: boardState
                                activity: todayBoard.activity
                                availableHeight: todayBoard.groupsHeight
                            }
                        }
                        ActivityAddColumnButton {
                            activity: todayBoard.activity
                        }
                    }
                }
    }

    Component {
        id: columnsComponent
        Flickable {
            objectName: "board_columns"
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            leftMargin: 24
            rightMargin: 24
            contentWidth: columnsRow.width
            contentHeight: height
            interactive: !boardState.dragging
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }
            Row {
                id: columnsRow
                spacing: 18
                Repeater {
                    model: todayBoard.activity.boardColumns
                    delegate: ActivityColumnView {
                        required property var modelData
                        column: modelData
                        board: boardState
                        activity: todayBoard.activity
                        availableHeight: todayBoard.height - 12
                    }
                }
                ActivityAddColumnButton {
                    activity: todayBoard.activity
                }
            }
        }
    }

    // The picture of a dragged card.
    Item {
        id: cardGhost
        objectName: "drag_card"
        property string cardId: boardState.dragCardId
        visible: boardState.dragging && boardState.dragKind === "card"
        width: boardState.dragWidth
        height: ghostCard.implicitHeight
        opacity: 0.9
        z: 100
        Drag.keys: ["card"]
        Drag.hotSpot.x: 110
        Drag.hotSpot.y: 20
        ActivityTaskCard {
            id: ghostCard
            width: parent.width
            cardId: cardGhost.cardId
            controller: cardGhost.visible ? todayBoard.activity.controller : null
        }
    }
    // The chip of a dragged column.
    Rectangle {
        id: columnGhost
        objectName: "drag_column"
        property string columnId: boardState.dragColumnId
        visible: boardState.dragging && boardState.dragKind === "column"
        width: 180
        height: 36
        radius: 10
        opacity: 0.9
        z: 100
        color: AppTheme.cardColorElevated
        border.color: AppTheme.accentColor
        Drag.keys: ["column"]
        Drag.hotSpot.x: 60
        Drag.hotSpot.y: 16
        Text {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            verticalAlignment: Text.AlignVCenter
            text: boardState.dragColumnTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}

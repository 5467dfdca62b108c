// The rows are Loaders over components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// One column of a board: its header (a drag source for moving the column; the menu of
// a custom column), the cards the board files under it with the reorder gaps of a
// hand-ordered column, and its "Add a card" row or open composer. The body takes the
// cards its drop rule accepts; the whole view takes custom columns dragged onto it.
DropArea {
    id: view
    required property var column
    required property ActivityBoardState board
    required property ActivityPageModel activity
    property real availableHeight: 400
    // Whether the column is near enough to be seen: only then are its cards made.
    property bool shown: true

    readonly property string columnId: column.id
    readonly property var cards: column.cards
    readonly property bool composing: board.composingColumn === columnId
    readonly property bool columnHovering: containsDrag
    readonly property real maxHeight: Math.max(160, Math.min(4000, availableHeight))

    objectName: "column_" + columnId
    width: 320
    height: Math.min(maxHeight, head.height + bodyFrame.implicitHeight)
    keys: ["column"]
    onEntered: (drag) => { drag.accepted = activity.canMoveColumn(drag.source.columnId, view.columnId) }
    onDropped: (drop) => {
        const from = drop.source.columnId
        drop.accept()
        view.board.setDragging(false)
        view.activity.moveColumnTo(from, view.columnId)
    }

    Item {
        id: head
        objectName: "column_head_" + view.columnId
        width: parent.width
        height: 36
        opacity: view.board.dragging && view.board.dragKind === "column" && view.board.dragColumnId === view.columnId ? 0.35 : 1
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            spacing: 8
            Text {
                objectName: "column_title"
                width: Math.min(implicitWidth, 240)
                text: view.column.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: view.column.color !== undefined ? view.column.color : AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            ActivityTabularCount {
                objectName: "column_count"
                anchors.verticalCenter: parent.verticalCenter
                visible: view.cards.length > 0
                text: String(view.cards.length)
                color: AppTheme.textHint
                pixelSize: 13
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.OpenHandCursor
            acceptedButtons: Qt.NoButton
        }
        DragHandler {
            target: null
            dragThreshold: 6
            onActiveChanged: {
                if (active)
                    view.board.beginColumnDrag(view.columnId, view.column.title, centroid.scenePosition)
                else
                    view.board.finishDrag()
            }
            onCentroidChanged: if (active) view.board.moveDrag(centroid.scenePosition)
        }
        ActivityPanelToggle {
            id: menuButton
            objectName: "column_menu_" + view.columnId
            visible: view.column.hasMenu
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: 30
            height: 30
            tip: "Column"
            iconOn: '<circle cx="5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/>'
            iconOff: iconOn
            onClicked: view.openMenu()
        }
    }

    DropArea {
        id: body
        objectName: "column_body_" + view.columnId
        anchors.top: head.bottom
        width: parent.width
        height: parent.height - head.height
        keys: ["card"]
        onEntered: (drag) => { drag.accepted = view.activity.canDrop(view.columnId, drag.source.cardId) }
        onDropped: (drop) => {
            const cardId = drop.source.cardId
            drop.accept()
            { view.board.setDragging(false); view.activity.drop(view.columnId, cardId) }
        }

        Rectangle {
            id: bodyFrame
            anchors.fill: parent
            implicitHeight: (list.visible ? list.contentHeight : emptyLine.implicitHeight) + footer.height + 12
            radius: 14
            color: AppTheme.cardColor
            border.width: view.columnHovering ? 2 : 1
            border.color: view.columnHovering || body.containsDrag
                          ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.70)
                          : AppTheme.cardBorderColor
            clip: true

            ListView {
                id: list
                objectName: "column_list_" + view.columnId
                x: 0
                y: 6
                width: parent.width
                height: Math.min(contentHeight, Math.max(0, bodyFrame.height - footer.height - 12))
                interactive: contentHeight > height
                clip: true
                visible: view.cards.length > 0 || view.composing
                model: !view.shown ? 0 : view.column.reorderable ? view.cards.length * 2 + 1 : view.cards.length
                delegate: Loader {
                    id: entry
                    required property int index
                    readonly property bool gap: view.column.reorderable && index % 2 === 0
                    readonly property int cardIndex: view.column.reorderable ? Math.floor(index / 2) : index
                    width: ListView.view.width
                    sourceComponent: gap ? gapComponent : cardComponent
                    Component {
                        id: gapComponent
                        ActivityReorderGap {
                            board: view.board
                            activity: view.activity
                            columnId: view.columnId
                            cards: view.cards
                            position: entry.cardIndex
                        }
                    }
                    Component {
                        id: cardComponent
                        ActivityCardHost {
                            cardId: view.cards[entry.cardIndex]
                            activity: view.activity
                            board: view.board
                            dragSource: view.column.cardsDraggable
                            dragWidth: 304
                            hasSlot: true
                            slotFirst: entry.cardIndex === 0
                            slotLast: entry.cardIndex === view.cards.length - 1
                            slotNotFirst: entry.cardIndex > 0
                            framed: true
                            focused: view.board.focusedCardId === cardId
                            onEditRequested: (id) => view.board.edit(id)
                        }
                    }
                }
            }
            ActivityEmptyLine {
                id: emptyLine
                visible: !list.visible
                y: 6
                width: parent.width
                text: view.column.emptyText
            }
            Item {
                id: footer
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                width: parent.width
                height: view.composing ? composerHolder.height : (view.column.canAdd ? 36 : 0)
                Loader {
                    id: composerHolder
                    active: view.composing
                    width: parent.width
                    sourceComponent: CardComposer {
                        controller: view.activity.controller
                        columnId: view.columnId
                        onClosed: view.board.composingColumn = ""
                    }
                }
                Item {
                    objectName: "add_card_" + view.columnId
                    visible: !view.composing && view.column.canAdd
                    anchors.fill: parent
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        QmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 15
                            color: AppTheme.textSecondary
                            markup: '<path d="M12 5v14M5 12h14"/>'
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Add a card"
                            color: AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: view.board.composingColumn = view.columnId
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: body.containsDrag
                radius: parent.radius
                color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.07)
            }
        }
    }
    // The menu and the rename dialog are made when first needed, and kept.
    property Menu columnMenu: null
    property ActivityNameDialog renameDialog: null
    function openMenu() {
        if (view.columnMenu === null)
            view.columnMenu = columnMenuComponent.createObject(view) as Menu
        view.columnMenu.open()
    }
    function askForName(title, initial) {
        if (view.renameDialog === null)
            view.renameDialog = renameDialogComponent.createObject(view) as ActivityNameDialog
        view.renameDialog.ask(title, initial)
    }
    Component {
        id: columnMenuComponent
        Menu {
            parent: menuButton
            y: menuButton.height
            MenuItem {
                objectName: "column_rename"
                text: "Rename"
                height: 38
                onTriggered: view.askForName("Rename column", view.column.title)
            }
            MenuItem {
                objectName: "column_delete"
                text: "Delete (cards go back)"
                height: 38
                // Fusion draws a menu item's label in palette.text.
                palette.windowText: AppTheme.dangerColor
                palette.text: AppTheme.dangerColor
                onTriggered: view.activity.deleteColumn(view.columnId)
            }
        }
    }
    Component {
        id: renameDialogComponent
        ActivityNameDialog {
            onAnswered: (text) => view.activity.renameColumn(view.columnId, text)
        }
    }
}

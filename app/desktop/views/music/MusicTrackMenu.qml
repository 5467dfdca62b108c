pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A track's menu in the table: the entries the page offers for the row (only Retry and
// Clear for an unfinished track). The table keeps one menu for all its rows; a choice
// runs after the menu has closed.
Popup {
    id: menu
    objectName: "musicTrackMenu"
    required property DesktopMusicPage music
    property int row: -1
    property var entries: []

    signal chosen(int row, string value)

    // What held the keys when the menu opened: closed without a choice, the menu gives
    // them back.
    property Item cameFrom: null
    property bool choosing: false
    // Each opening starts the keys on the first entry (the menu is kept between rows, and
    // its focus would stay on the entry the keys last left).
    onOpened: {
        const first = entryRepeater.itemAt(0)
        if (first)
            first.forceActiveFocus(Qt.PopupFocusReason)
    }
    onClosed: {
        if (!choosing && cameFrom)
            cameFrom.forceActiveFocus(Qt.PopupFocusReason)
        cameFrom = null
    }

    // Under the "More" button, its left edge on the button's.
    function openFor(index, item) {
        const at = item.mapToItem(Overlay.overlay, 0, item.height)
        openAt(index, at.x, at.y)
    }
    // At a point of the overlay (a right click).
    function openAt(index, px, py) {
        row = index
        choosing = false
        cameFrom = menu.parent && menu.parent.Window.window ? menu.parent.Window.window.activeFocusItem : null
        entries = music.rowMenu(index)
        if (entries.length === 0)
            return
        const room = parent ? parent.width : px + width
        const roomDown = parent ? parent.height : py + implicitHeight
        x = Math.max(8, Math.min(px, room - width - 8))
        y = Math.max(8, Math.min(py, roomDown - implicitHeight - 8))
        open()
    }

    parent: Overlay.overlay
    width: 200
    padding: 6
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 8; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.borderStrong }

    Column {
        width: menu.availableWidth
        Repeater {
            id: entryRepeater
            model: menu.entries
            delegate: QmHoverable {
                id: item
                required property var modelData
                objectName: "musicTrackMenu_" + modelData.value
                width: parent ? parent.width : 0
                height: 34
                radius: 6
                accessibleName: modelData.label
                // The keys start on the first entry; the arrows go up and down the entries and
                // Tab and Shift+Tab go round them (a popup holds Tab among its own controls).
                focus: index === 0
                required property int index
                Keys.onDownPressed: (item.nextItemInFocusChain(true) as Item).forceActiveFocus(Qt.TabFocusReason)
                Keys.onUpPressed: (item.nextItemInFocusChain(false) as Item).forceActiveFocus(Qt.BacktabFocusReason)
                onTapped: {
                    const value = item.modelData.value
                    const row = menu.row
                    menu.choosing = true
                    menu.close()
                    menu.chosen(row, value)
                }
                Row {
                    anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                    spacing: 10
                    QmFaIcon {
                        width: 14
                        text: item.modelData.icon
                        size: 12
                        color: item.modelData.danger ? QmDt.danger : QmDt.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    QmDtText {
                        lineHeight: 1
                        text: item.modelData.label
                        color: item.modelData.danger ? QmDt.danger : QmDt.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}

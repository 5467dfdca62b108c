import QtQuick
import Quillmere

// A track table row's actions on the right, "Add to queue" and the menu button, shown
// while the pointer or the keys are on the row or on them; host is the row.
Row {
    id: actions
    property var host: null
    readonly property int rowIndex: actions.host ? actions.host.index : -1
    objectName: "musicRowActions_" + actions.rowIndex
    spacing: 4
    readonly property Item menuButton: more
    opacity: (actions.host && (actions.host.hovering || actions.host.keyed)) || queueButton.hovered || more.hovered
             || queueButton.activeFocus || more.activeFocus ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 110 } }
    QmIconButton {
        id: queueButton
        objectName: "musicRowQueue_" + actions.rowIndex
        hasAction: actions.host !== null && actions.host.entry.ready === true
        size: 24
        iconSize: 12
        icon: "\uf03a"
        tooltip: "Add to queue"
        onTapped: actions.host.music.queueRow(actions.rowIndex)
    }
    QmIconButton {
        id: more
        objectName: "musicRowMenu_" + actions.rowIndex
        size: 24
        iconSize: 12
        icon: "\uf141"
        tooltip: "More"
        onTapped: actions.host.menuRequested(actions.rowIndex, more)
    }
}

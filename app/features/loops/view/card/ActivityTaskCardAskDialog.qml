pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A computer ask opened from its card's row: the request in full, in a dialog over the
// window. Made when the card first asks for it.
Popup {
    id: askDialog

    required property ActivityTaskCardModel card

    objectName: "row_ask_dialog"
    parent: Overlay.overlay
    modal: true
    focus: true
    width: parent ? Math.min(520, parent.width - 32) : 520
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(16, (parent.height - height) / 2) : 0
    padding: 16
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 16
    }
    // Made when the dialog opens.
    Loader {
        active: askDialog.visible
        width: askDialog.availableWidth
        sourceComponent: RequestCard {
            width: askDialog.availableWidth
            model: askDialog.card.dialogCard
            size: "full"
            keyPrefix: "request"
            framed: false
            metaTooltip: ""
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// One card's run sheet as a modal dialog over a barrier of black at 45 %: the panel
// centred, 560 wide and at most 82 % of the window's height. A tap on the barrier or
// Escape closes it like the Close button; it also closes when its card disappears, an
// archive or restore went through, or the card's chat opens.
Popup {
    id: popup
    required property QtObject controller
    required property string cardId
    property int serial: -1

    objectName: "run_sheet_popup"
    modal: true
    // Over the page's own dialogs (the archive) and over the sheet it was opened from.
    z: 1
    focus: true
    dim: true
    padding: 0
    anchors.centerIn: Overlay.overlay
    width: 560
    height: panel.height
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}
    Overlay.modal: Rectangle {
        objectName: "run_sheet_barrier"
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    AgentRunSheetModel {
        id: sheetModel
        controller: popup.controller
        cardId: popup.cardId
        onCloseRequested: popup.close()
    }

    Component.onCompleted: popup.open()

    AgentRunSheetPanel {
        id: panel
        sheet: sheetModel
        maxHeight: (Overlay.overlay ? Overlay.overlay.height : 720) * 0.82
        onCloseClicked: popup.close()
    }

    onClosed: {
        sheetModel.close()
        if (popup.serial >= 0)
            AgentRunSheets.closed(popup.serial)
        popup.destroy()
    }
}

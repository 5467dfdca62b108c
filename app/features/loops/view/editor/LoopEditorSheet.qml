import QtQuick
import QtQuick.Controls
import Quillmere

// The card editor: a modal dialog over a black scrim at 45 %, centred, at most 560
// wide and 82 % of the window's height, its content scrolling. Give it the activity
// controller and, to edit, a card id; then open() it. It closes itself after Cancel,
// after a drop and after a save that worked, or when dismissed (Escape, a press
// outside); `closed` tells the page, which may destroy it then.
Popup {
    id: sheet

    // The activity controller (LoopsController).
    property QtObject controller: null
    // The card to edit; empty for a new card.
    property string cardId: ""

    readonly property LoopEditorModel editor: editorModel

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    height: Math.min(contentItem.implicitHeight, (parent ? parent.height : 800) * 0.82 - editorModel.keyboardHeight)

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    LoopEditorModel {
        id: editorModel
        controller: sheet.controller
        cardId: sheet.cardId
        onCloseRequested: sheet.close()
    }

    onAboutToShow: editorModel.reopen()
    onClosed: editorModel.dismiss()

    background: Item {
        SoftShadow {
            anchors.fill: parent
            radius: 18
            offsetY: 8
            blur: 28
            color: AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.18) : Qt.rgba(0, 0, 0, 0.5)
        }
        Rectangle {
            objectName: "loopEditorPanel"
            anchors.fill: parent
            radius: 18
            color: AppTheme.sheetBackground
            border.width: 1
            border.color: AppTheme.cardBorderColor
        }
    }

    contentItem: LoopEditorBody {
        editor: editorModel
        shown: sheet.opened
        onCancelRequested: sheet.close()
    }
}

import QtQuick
import Quillmere

// Opens the card editor over the page: on a card, or on a new card (no id). The
// editor reads the card afresh at each opening.
Item {
    id: host
    required property ActivityPageModel activity

    // The sheet is made at the first opening, and kept.
    function openFor(cardId) {
        if (sheetLoader.item === null)
            sheetLoader.setSource("../editor/LoopEditorSheet.qml", { objectName: "activity_editor" })
        const sheet = sheetLoader.item as LoopEditorSheet
        sheet.controller = host.activity.controller
        sheet.cardId = cardId
        sheet.open()
    }

    Loader {
        id: sheetLoader
    }
}

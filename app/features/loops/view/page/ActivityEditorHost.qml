import QtQuick
import Quillmere

// Opens the card editor over the page: on a card, or on a new card (no id). The
// editor reads the card afresh at each opening.
Item {
    id: host
    required property ActivityPageModel activity

    function openFor(cardId) {
        sheet.cardId = cardId
        sheet.open()
    }

    LoopEditorSheet {
        id: sheet
        objectName: "activity_editor"
        controller: host.activity.controller
    }
}

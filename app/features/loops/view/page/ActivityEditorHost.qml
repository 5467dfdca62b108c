import QtQuick
import Quillmere

// Opens the card editor over the page (a new card without an id).
Item {
    id: host
    required property ActivityPageModel activity
    property string cardId: ""
    function openFor(id) { host.cardId = id }
}

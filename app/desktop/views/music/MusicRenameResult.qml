import QtQuick
import QtQuick.Controls
import Quillmere

// What a rename came to: "Renamed" with the new title, or "Not renamed" with the
// library's reason, word for word; one OK closes it.
Popup {
    id: result
    property string heading: ""
    property string message: ""

    function openWith(title, reason) {
        heading = reason.length > 0 ? "Not renamed" : "Renamed"
        message = reason.length > 0 ? reason : "This track is now \u201c" + title + "\u201d."
        open()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    width: 360
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 14; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }

    Column {
        width: result.availableWidth
        spacing: 14
        QmDtText { objectName: "musicRenameResultTitle"; textStyle: "title"; text: result.heading }
        QmDtText {
            objectName: "musicRenameResultText"
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            maximumLineCount: 4
            color: QmDt.textSecondary
            text: result.message
        }
        QmButton {
            objectName: "musicRenameResultOk"
            anchors.right: parent.right
            label: "OK"
            onTapped: result.close()
        }
    }
}

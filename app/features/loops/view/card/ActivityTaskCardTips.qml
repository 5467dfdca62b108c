import QtQuick
import QtQuick.Controls
import Quillmere

// The tooltips of a hovered task card, over the parts its body draws: the title's full
// text, when the status line's time counts from, and the face's name (the one tooltip
// of a request row's body).
Item {
    id: tips

    property TaskCardBody body: null
    property ActivityTaskCardModel card: null
    // A request row has tooltips of its own but for the face.
    property bool faceOnly: false

    Item {
        objectName: "row_title_tip"
        visible: !tips.faceOnly
        x: tips.body !== null ? tips.body.titleRect.x : 0
        y: tips.body !== null ? tips.body.titleRect.y : 0
        width: tips.body !== null ? tips.body.titleRect.width : 0
        height: tips.body !== null ? tips.body.titleRect.height : 0
        HoverHandler { id: titleHover }
        ToolTip.visible: titleHover.hovered && tips.card !== null && tips.card.titleTooltip.length > 0
        ToolTip.delay: 600
        ToolTip.text: tips.card !== null ? tips.card.titleTooltip : ""
    }
    Item {
        objectName: "row_status_tip"
        visible: !tips.faceOnly
        x: tips.body !== null ? tips.body.statusRect.x : 0
        y: tips.body !== null ? tips.body.statusRect.y : 0
        width: tips.body !== null ? tips.body.statusRect.width : 0
        height: tips.body !== null ? tips.body.statusRect.height : 0
        HoverHandler { id: statusHover }
        ToolTip.visible: statusHover.hovered && tips.card !== null && tips.card.sinceTooltip.length > 0
        ToolTip.delay: 600
        ToolTip.text: tips.card !== null ? tips.card.sinceTooltip : ""
    }
    Item {
        objectName: "row_face_tip"
        x: tips.body !== null ? tips.body.faceRect.x : 0
        y: tips.body !== null ? tips.body.faceRect.y : 0
        width: tips.body !== null ? tips.body.faceRect.width : 0
        height: tips.body !== null ? tips.body.faceRect.height : 0
        HoverHandler { id: faceHover }
        ToolTip.visible: faceHover.hovered && tips.body !== null && tips.body.faceName !== ""
        ToolTip.delay: 500
        ToolTip.text: tips.body !== null ? tips.body.faceName : ""
    }
}

import QtQuick
import QtQuick.Window
import Quillmere

// Qt 6.4's Loader refuses bound components, so the forms below read the card's id.
// qmllint disable unqualified

// The one view of a request that waits on the person, over its RequestCardModel: the
// full form (the chat, the decision sheets), the row form (the board's task cards) or
// the line form; a settled request is always one line. The parts carry the identifiers
// "<keyPrefix>_<part>".
Item {
    id: card

    property RequestCardModel model: null
    // "full", "row" or "line"; empty keeps the size the model's owner set.
    property string size: ""
    property string keyPrefix: "request"
    property bool framed: false
    // The face of whoever asks, at the left of the row form.
    property Component face: null
    // A small control at the end of the row form's title.
    property Component trailing: null
    // Owner's content after the body (full), under the title (row), as detail (line).
    property Component extra: null
    // The row form's meta line and its tooltip.
    property string metaText: ""
    property string metaTooltip: ""
    // The height the card may take; none: the screen's.
    property real maxHeight: NaN
    // The time ages and lapses are measured against (a Date); none: the current time.
    property var now: null

    readonly property string form: model !== null ? model.form : "line"
    readonly property real availableHeight: isFinite(maxHeight) && maxHeight > 0 ? maxHeight
                                                                                : (Screen.height > 0 ? Screen.height : 800)
    readonly property var fitted: model !== null ? model.fit(availableHeight)
                                                 : { "available": 784, "bodyMax": 320, "tight": false,
                                                     "mediaHeight": 292, "detailMax": 260 }

    property bool complete: false
    Component.onCompleted: card.complete = true

    Binding {
        when: card.model !== null && card.size.length > 0
        target: card.model
        property: "size"
        value: card.size
    }

    Binding {
        when: card.model !== null && card.now instanceof Date
        target: card.model
        property: "now"
        value: card.now
    }

    visible: model !== null && model.hasRequest
    implicitWidth: 360
    implicitHeight: visible ? forms.implicitHeight : 0
    activeFocusOnTab: false
    Accessible.role: Accessible.Grouping
    Accessible.name: model !== null ? model.kindLabel : ""

    Loader {
        id: forms
        objectName: card.keyPrefix + "_form_" + card.form
        width: card.width
        // Made once the card is complete and the model has the size asked for, so that
        // no other form is made first.
        active: card.complete && card.model !== null && card.model.hasRequest
        sourceComponent: card.form === "full" ? fullForm : (card.form === "row" ? rowForm : lineForm)
    }

    Component {
        id: fullForm
        RequestCardFull {
            model: card.model
            keyPrefix: card.keyPrefix
            framed: card.framed
            extra: card.extra
            fitted: card.fitted
        }
    }
    Component {
        id: rowForm
        RequestCardRow {
            model: card.model
            keyPrefix: card.keyPrefix
            framed: card.framed
            face: card.face
            trailing: card.trailing
            extra: card.extra
            metaText: card.metaText
            metaTooltip: card.metaTooltip
        }
    }
    Component {
        id: lineForm
        RequestCardLine {
            model: card.model
            keyPrefix: card.keyPrefix
            extra: card.extra
            fitted: card.fitted
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// The request card's Loader makes the face's slot and the trailing control below, so
// they read this file's ids.
// qmllint disable unqualified

// A task card that waits on the person, drawn as the request card's row: the card's
// face (drawn by the card's body in the row's face slot), the request with its answers, how long it has waited and the card's title,
// the card's "More actions" button; under it the progress line while an action runs
// and the error of a failed one.
Item {
    id: requestRow

    property ActivityTaskCardModel card: null
    // Whether the "More actions" button is there, and whether it shows.
    property bool withMore: false
    property bool moreShown: false

    // The "More actions" button was pressed; its target for placing the menu.
    signal moreClicked(Item target)

    implicitWidth: 360
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: requestRow.width

        RequestCard {
            objectName: requestRow.card !== null ? requestRow.card.requestKey : ""
            width: column.width
            model: requestRow.card !== null ? requestRow.card.requestCard : null
            size: "row"
            keyPrefix: "request_row"
            framed: false
            face: faceComponent
            trailing: requestRow.withMore ? moreComponent : null
            metaText: requestRow.card !== null ? requestRow.card.requestMeta : ""
            metaTooltip: requestRow.card !== null ? requestRow.card.sinceTooltip : ""
        }
        Loader {
            width: column.width
            height: 2
            visible: item !== null
            source: requestRow.card !== null && requestRow.card.busy ? "ActivityCardBusyBar.qml" : ""
            onLoaded: item.objectName = "request_row_busy"
        }
        Text {
            objectName: "request_row_error"
            visible: requestRow.card !== null && requestRow.card.error.length > 0
            x: 14
            width: column.width - 28
            bottomPadding: 8
            text: requestRow.card !== null ? requestRow.card.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.dangerColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }

    // The face's slot: the card's body draws the face under it.
    Component {
        id: faceComponent
        Item {
            objectName: "request_row_face_slot"
            implicitWidth: 38
            implicitHeight: 38
        }
    }
    Component {
        id: moreComponent
        ActivityCardMoreButton {
            id: more
            shown: requestRow.moreShown
            enabled: requestRow.card !== null && !requestRow.card.busy
            tooltip: requestRow.card !== null ? requestRow.card.moreActionsTooltip : ""
            onClicked: requestRow.moreClicked(more.target)
        }
    }
}

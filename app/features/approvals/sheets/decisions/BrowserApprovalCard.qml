import QtQuick
import Quillmere

// One device ask in the chat as a full request card on its own raised surface, its
// controls keyed "approval_…". Over BrowserApprovalCardModel.
Item {
    id: deviceCard

    property var record: ({})
    property bool live: true
    readonly property BrowserApprovalCardModel model: cardModel
    signal answered(string answer, date at)

    objectName: cardModel.key
    implicitWidth: 420
    implicitHeight: requestCard.implicitHeight

    BrowserApprovalCardModel {
        id: cardModel
        record: deviceCard.record
        live: deviceCard.live
        onAnswered: (answer, at) => deviceCard.answered(answer, at)
    }
    RequestCard {
        id: requestCard
        width: deviceCard.width
        model: cardModel.card
        size: "full"
        keyPrefix: "approval"
        framed: true
    }
}

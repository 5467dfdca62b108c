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
    // The card is announced when it comes (an alert, read by its headline) and takes
    // the keyboard while it asks, so that its buttons are the next Tab away; Enter on
    // the card itself answers nothing. Answered, Tab passes it by; a card answered by a
    // screen reader's press still has the keys then, and keeps them until they leave
    // (an item holding the keys cannot leave the Tab chain).
    Accessible.role: Accessible.AlertMessage
    Accessible.name: cardModel.card && cardModel.card.headline ? cardModel.card.headline : "Approval needed"
    Accessible.focusable: true
    activeFocusOnTab: deviceCard.live || deviceCard.activeFocus
    function takeFocus() {
        if (deviceCard.visible && deviceCard.live)
            deviceCard.forceActiveFocus(Qt.OtherFocusReason)
    }
    Component.onCompleted: () => { if (deviceCard.live) Qt.callLater(() => deviceCard.takeFocus()) }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: 14
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: deviceCard.activeFocus
        z: 1
    }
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

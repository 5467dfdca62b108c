import QtQuick
import Quillmere

// The send button of a request card's typed answer: the typed answer's send label, or
// a small spinner while the typed words are on their way; usable while the box holds
// more than white space and nothing is on its way.
ActivityButton {
    id: send

    property RequestCardModel model: null

    kind: model ? model.sendKind : "primary"
    label: model ? model.typedSendLabel : ""
    action: model !== null && model.canSendTyped ? function () { send.model.sendTypedText() } : null
    child: model !== null && model.sendingTyped ? (kind === "primary" ? whiteSpinner : quietSpinner) : null

    Component {
        id: whiteSpinner
        QmSpinner { objectName: "requestSendSpinner"; width: 15; height: 15; strokeWidth: 2; color: "white" }
    }
    Component {
        id: quietSpinner
        QmSpinner { objectName: "requestSendSpinner"; width: 15; height: 15; strokeWidth: 2; color: AppTheme.textSecondary }
    }
}

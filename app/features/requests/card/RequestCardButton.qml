import QtQuick
import Quillmere

// One answer button of a request card (`<keyPrefix>_<value>`): the button's look by
// its role, its label, or a small spinner while its own answer is on its way. It does
// nothing while disabled; a press goes to the card's model.
ActivityButton {
    id: answer

    property RequestCardModel model: null
    // The button as the model gives it ("value", "label", "kind", "sending", "enabled").
    property var button: ({})
    property string keyPrefix: "request"

    objectName: keyPrefix + "_" + (button.value || "")
    kind: button.kind || "secondary"
    label: button.label || ""
    action: button.enabled && model !== null ? function () { answer.model.pressValue(answer.button.value) } : null
    child: button.sending ? (kind === "primary" ? whiteSpinner : quietSpinner) : null

    Component {
        id: whiteSpinner
        QmSpinner { objectName: "requestButtonSpinner"; width: 15; height: 15; strokeWidth: 2; color: "white" }
    }
    Component {
        id: quietSpinner
        QmSpinner { objectName: "requestButtonSpinner"; width: 15; height: 15; strokeWidth: 2; color: AppTheme.textSecondary }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The typed answer box of a request card: up to four lines high, cut at the request's
// limit, its text kept in the card's model.
TextArea {
    id: typed
    property RequestCardModel model: null
    property string keyPrefix: "request"
    objectName: typed.model !== null ? typed.keyPrefix + "_typed" : ""
    visible: typed.model !== null && typed.model.showTyped
    enabled: typed.model !== null && !typed.model.busy
    placeholderText: typed.model ? typed.model.typedHint : ""
    placeholderTextColor: AppTheme.textHint
    color: AppTheme.textPrimary
    wrapMode: TextEdit.Wrap
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    readonly property real lineStep: fontMetrics.lineSpacing
    height: Math.max(lineStep, Math.min(4 * lineStep, contentHeight)) + topPadding + bottomPadding
    onModelChanged: typed.takeModelText()
    Component.onCompleted: typed.takeModelText()
    function takeModelText() {
        if (typed.model !== null && typed.text !== typed.model.typedText)
            typed.text = typed.model.typedText
    }
    // Another request starts with an empty box.
    Connections {
        target: typed.model
        function onChanged() { typed.takeModelText() }
    }
    onTextChanged: {
        const limit = typed.model ? typed.model.typedMaxLength : 0
        if (limit > 0 && text.length > limit) {
            text = text.substring(0, limit)
            cursorPosition = text.length
            return
        }
        if (typed.model)
            typed.model.typedText = text
    }
    background: Rectangle {
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: parent.activeFocus ? AppTheme.accentColor : AppTheme.dividerColor
    }
    FontMetrics {
        id: fontMetrics
        font: typed.font
    }
}

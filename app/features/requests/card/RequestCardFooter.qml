pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The answering part of a request card under its full and its row form: the error of
// an answer that did not go through, the line saying why it cannot be answered here,
// the typed answer box, the buttons laid out for the width, and the short note. What
// it shows and in which order comes from the card's model (footerLayout).
Column {
    id: footer

    property RequestCardModel model: null
    property string keyPrefix: "request"
    // The row form's meta line and its tooltip; whether the card has a face.
    property string metaText: ""
    property string metaTooltip: ""
    property bool hasFace: false
    // The identifier of a part: none while the footer shows no request.
    function idOf(part) { return footer.model !== null ? footer.keyPrefix + "_" + part : "" }
    // The typed box takes the keyboard focus.
    function focusTyped() {
        const box = typedBox.item as RequestCardTyped
        if (box !== null)
            box.forceActiveFocus()
    }

    readonly property bool full: model !== null && model.form === "full"
    readonly property real windowWidth: Window.width > 0 ? Window.width : 1000
    readonly property var layout: {
        if (model === null)
            return { "mode": "none", "main": [], "quiet": [], "buttonHeight": 36, "showSend": false,
                     "faceInset": 0, "controlsMax": width }
        model.buttonsRevision;
        return model.footerLayout(width, metaText, hasFace, windowWidth)
    }

    spacing: 0

    Connections {
        target: footer.model
        function onFocusTypedRequested() { footer.focusTyped() }
    }

    Text {
        objectName: footer.idOf("error")
        width: footer.width
        visible: text.length > 0
        text: footer.model ? footer.model.errorText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.dangerColor
        lineHeight: 1.4
        font.family: AppTheme.fontFamily
        font.pointSize: 12.5 * 72 / 96 // 12.5 px
        bottomPadding: 8
    }

    Text {
        objectName: footer.idOf("notice")
        width: footer.width
        visible: text.length > 0
        text: footer.model ? footer.model.notice : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pointSize: 12.5 * 72 / 96 // 12.5 px
    }

    Column {
        width: footer.width
        visible: footer.model !== null && footer.model.notice.length === 0
        spacing: 0

        // The typed box is made only where a typed answer is asked for.
        Loader {
            id: typedBox
            objectName: footer.idOf("typed_box")
            width: parent.width
            active: footer.model !== null && footer.model.showTyped
            visible: active
            source: "RequestCardTyped.qml"
            onLoaded: {
                const box = item as RequestCardTyped
                box.keyPrefix = Qt.binding(() => footer.keyPrefix)
                box.model = Qt.binding(() => footer.model)
            }
        }

        Item {
            width: parent.width
            height: 8
            visible: typedBox.active
        }

        RequestCardButtons {
            width: parent.width
            model: footer.model
            keyPrefix: footer.keyPrefix
            layout: footer.layout
            metaText: footer.metaText
            metaTooltip: footer.metaTooltip
        }
    }

    Text {
        objectName: footer.idOf("footer")
        width: footer.width
        visible: footer.full && text.length > 0
        text: footer.model ? footer.model.footerNote : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pointSize: 11.5 * 72 / 96 // 11.5 px
        topPadding: 8
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One part of a request's body: a text, a note, a place, the pictures and clips, a
// command or words to read or edit. `live` is set in the full form (media shown, the
// words editable) and off under a settled line.
Item {
    id: thing

    property RequestCardModel model: null
    property var part: ({})
    property string keyPrefix: "request"
    property bool live: true
    // The full form's grid height.
    property real mediaHeight: 240

    readonly property string type: part.type || ""
    // The mono style's face: the first of these that this computer has.
    readonly property string monoFamily: {
        const have = Qt.fontFamilies()
        for (const name of ["Consolas", "Menlo", "Roboto Mono"]) {
            if (have.indexOf(name) >= 0)
                return name
        }
        return "monospace"
    }
    readonly property color fieldFill: AppTheme.isLightMode ? Qt.rgba(0.06, 0.09, 0.16, 0.03) : Qt.rgba(1, 1, 1, 0.04)
    readonly property color fieldBorder: AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)

    implicitHeight: column.implicitHeight
    visible: type !== "media" || (live && (part.items || []).length > 0)

    Column {
        id: column
        width: thing.width
        spacing: 0

        // Text.
        Text {
            visible: thing.type === "text" && !thing.part.mono
            width: thing.width
            text: visible ? thing.part.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.45
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        Rectangle {
            visible: thing.type === "text" && thing.part.mono === true
            width: thing.width
            height: visible ? monoText.implicitHeight + 16 : 0
            radius: 10
            color: thing.fieldFill
            border.width: 1
            border.color: thing.fieldBorder
            Text {
                id: monoText
                x: 10
                y: 8
                width: parent.width - 20
                text: parent.visible ? thing.part.text : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.45
                color: AppTheme.textPrimary
                font.family: thing.monoFamily
                font.pixelSize: 12
            }
        }

        // Note.
        Text {
            visible: thing.type === "note"
            width: thing.width
            text: visible ? thing.part.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pointSize: 11.5 * 72 / 96 // 11.5 px
        }

        // Place.
        Row {
            visible: thing.type === "place"
            width: thing.width
            spacing: 6
            RequestCardIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 13
                name: thing.part.icon || "globe"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: thing.width - 19
                text: parent.visible ? thing.part.text : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }

        // Media.
        ReviewMediaGrid {
            objectName: thing.type === "media" ? thing.keyPrefix + "_media" : ""
            visible: thing.type === "media" && thing.live
            width: thing.width
            keyPrefix: thing.keyPrefix
            openHeight: thing.mediaHeight
            items: visible ? (thing.part.items || []) : []
        }

        // Command.
        Rectangle {
            id: commandBox
            objectName: thing.type === "command" ? thing.keyPrefix + "_command" : ""
            visible: thing.type === "command"
            readonly property bool whole: visible && thing.part.maxLines === 0
            width: thing.width
            height: visible ? Math.min(260, (whole ? commandScroll.contentHeight : commandText.implicitHeight) + 16) : 0
            radius: 10
            color: thing.fieldFill
            border.width: 1
            border.color: thing.fieldBorder
            clip: true
            Text {
                id: commandText
                objectName: thing.type === "command" ? thing.keyPrefix + "_command_text" : ""
                visible: !commandBox.whole
                x: 10
                y: 8
                width: parent.width - 20
                text: commandBox.visible ? thing.part.text : ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: Math.max(1, thing.part.maxLines || 1)
                elide: Text.ElideRight
                lineHeight: 1.45
                color: AppTheme.textPrimary
                font.family: thing.monoFamily
                font.pixelSize: 12
            }
            ScrollView {
                id: commandScroll
                visible: commandBox.whole
                x: 10
                y: 8
                width: parent.width - 20
                height: parent.height - 16
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                TextEdit {
                    objectName: thing.type === "command" ? thing.keyPrefix + "_command_all" : ""
                    width: commandScroll.availableWidth
                    text: commandBox.whole ? thing.part.text : ""
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    color: AppTheme.textPrimary
                    selectionColor: AppTheme.accentColor
                    font.family: thing.monoFamily
                    font.pixelSize: 12
                }
            }
        }
        ActivityButton {
            objectName: thing.type === "command" && thing.part.isLong ? thing.keyPrefix + "_show_all" : ""
            visible: thing.type === "command" && thing.part.isLong === true
            kind: "text"
            buttonHeight: 30
            label: visible ? thing.part.toggleLabel : ""
            action: function () { thing.model.toggleShowAll() }
        }

        // Words.
        Text {
            visible: thing.type === "words" && (thing.part.lead || "").length > 0
            width: thing.width
            text: visible ? thing.part.lead : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            bottomPadding: 6
        }
        Rectangle {
            objectName: thing.type === "words" && thing.part.readOnly ? thing.keyPrefix + "_readonly_words" : ""
            visible: thing.type === "words" && thing.part.readOnly === true
            width: thing.width
            height: visible ? readOnlyText.implicitHeight + 16 : 0
            radius: 10
            color: thing.fieldFill
            border.width: 1
            border.color: thing.fieldBorder
            TextEdit {
                id: readOnlyText
                x: 10
                y: 8
                width: parent.width - 20
                text: parent.visible ? thing.part.text : ""
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: AppTheme.textPrimary
                selectionColor: AppTheme.accentColor
                font.family: thing.part.mono ? thing.monoFamily : AppTheme.fontFamily
                font.pixelSize: thing.part.mono ? 12 : 13
            }
        }
        TextArea {
            id: words
            objectName: thing.type === "words" && thing.part.editable ? thing.keyPrefix + "_words" : ""
            visible: thing.type === "words" && thing.part.editable === true
            width: thing.width
            enabled: thing.part.enabled !== false
            Accessible.name: thing.part.label || ""
            placeholderText: thing.part.label || ""
            placeholderTextColor: AppTheme.textHint
            color: AppTheme.textPrimary
            selectionColor: AppTheme.accentColor
            wrapMode: TextEdit.Wrap
            font.family: thing.part.mono ? thing.monoFamily : AppTheme.fontFamily
            font.pixelSize: thing.part.mono ? 12 : 13
            leftPadding: 12
            rightPadding: 12
            topPadding: 9
            bottomPadding: 9
            readonly property int fewest: Math.max(1, thing.part.minLines || 1)
            height: visible ? Math.max(fewest * wordsMetrics.lineSpacing,
                                       Math.min((fewest + 6) * wordsMetrics.lineSpacing, contentHeight))
                              + topPadding + bottomPadding : 0
            Component.onCompleted: {
                if (thing.type === "words" && thing.part.editable)
                    text = thing.model.wordsAt(thing.part.index)
            }
            onTextChanged: {
                if (!visible || thing.model === null)
                    return
                const limit = thing.part.maxLength || 0
                if (limit > 0 && text.length > limit) {
                    text = text.substring(0, limit)
                    cursorPosition = text.length
                    return
                }
                thing.model.setWordsAt(thing.part.index, text)
            }
            background: Rectangle {
                radius: 10
                color: AppTheme.isLightMode ? Qt.rgba(0.06, 0.09, 0.16, 0.02) : Qt.rgba(1, 1, 1, 0.03)
                border.width: 1
                border.color: parent.activeFocus ? AppTheme.accentColor : AppTheme.dividerColor
            }
            FontMetrics {
                id: wordsMetrics
                font: words.font
            }
        }
        Text {
            visible: thing.type === "words" && !thing.part.readOnly && !thing.part.editable
            width: thing.width
            text: visible ? thing.model.wordsAt(thing.part.index) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.45
            color: AppTheme.textPrimary
            font.family: thing.part.mono ? thing.monoFamily : AppTheme.fontFamily
            font.pixelSize: thing.part.mono ? 12 : 13
        }
        Text {
            visible: thing.type === "words" && thing.part.editable === true && (thing.part.note || "").length > 0
            width: thing.width
            text: visible ? thing.part.note : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            topPadding: 4
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// The chat's card for a script the agent wrote for the person to record: the title with
// its status ("Draft", "Edited", "Saving…", "Saved") and a copy button, the words to say
// in an editable field, the message line, "Record on your phone" and, while there are
// unsaved edits, "Save". While the person types, the field shows only as many lines as
// keep the whole card in view of the chat's scroll view.
//
// event is the turn's "record_video" event (script, title, note, scriptId).
Item {
    id: card
    property var event: ({})
    // The field's most lines: fitted while it has focus, else 12.
    property int maxLines: 12
    readonly property real lineHeight: QmScale.sp(14) * 1.5
    objectName: "script_card"
    implicitHeight: panel.height

    ScriptCardState {
        id: script
        event: card.event
        onTextReplaced: text => { if (field.text !== text) field.text = text }
    }
    MediaSaveAction { id: notices; objectName: "scriptNotices" }
    ThreadNotice { source: notices; owner: card }

    // The scroll view the card sits in, if any.
    function scroller() {
        for (let p = card.parent; p; p = p.parent) {
            if (p instanceof Flickable)
                return p
        }
        return null
    }
    function fitInView() {
        const view = scroller()
        if (!view || !field.activeFocus || card.height <= 0 || fieldPanel.height <= 0)
            return
        const lines = ScriptCards.linesThatFit(card.height, fieldPanel.height, view.height, card.lineHeight)
        if (lines !== card.maxLines) {
            card.maxLines = lines
            // Once the refitted field is laid out: its cursor, then the card, in view.
            cursorAfterFrame.restart()
            return
        }
        scrollIntoView(view)
    }
    // The cursor (the selection's moving end) in view inside the field.
    function showCursor() {
        const r = field.cursorRectangle
        if (r.y < flick.contentY)
            flick.contentY = r.y
        else if (r.y + r.height > flick.contentY + flick.height)
            flick.contentY = r.y + r.height - flick.height
    }
    function scrollIntoView(view) {
        // Its end in view, then its start (a card taller than the view shows its top).
        const top = card.mapToItem(view.contentItem, 0, 0).y
        let y = view.contentY
        if (top + card.height > y + view.height)
            y = top + card.height - view.height
        if (top < y)
            y = top
        scroll.to = Math.max(view.originY, y)
        scroll.target = view
        scroll.restart()
    }
    NumberAnimation { id: scroll; property: "contentY"; duration: 220; easing.type: Easing.OutCubic }
    Timer { id: fit; interval: 0; onTriggered: afterFrame.restart() }
    // Once the next frame is drawn, with the fitted size laid out.
    Timer { id: afterFrame; interval: 16; onTriggered: card.fitInView() }
    Timer {
        id: cursorAfterFrame
        interval: 16
        onTriggered: {
            const view = card.scroller()
            if (!view || !field.activeFocus)
                return
            card.showCursor()
            card.scrollIntoView(view)
        }
    }
    // A change of the window's size (either way) refits the focused field.
    Connections {
        target: card.Window.window
        ignoreUnknownSignals: true
        function onHeightChanged() { card.refitLater() }
        function onWidthChanged() { card.refitLater() }
    }
    function refitLater() {
        if (field.activeFocus) {
            fit.interval = 350
            fit.restart()
        }
    }

    QmCardPanel {
        id: panel
        width: Math.min(card.width, QmScale.w(520))
        height: column.height + 2 * QmScale.w(14)

        Column {
            id: column
            x: QmScale.w(14)
            y: QmScale.w(14)
            width: parent.width - 2 * QmScale.w(14)
            spacing: QmScale.w(10)

            QmCardHeader {
                width: parent.width
                icon: "\uf03d"
                title: script.title
                status: script.statusWord
                tone: script.statusTone
                trailing: QmCardButton {
                    objectName: "script_card_copy"
                    link: true
                    icon: "\uf0c5"
                    label: ""
                    ToolTip.visible: copyHover.hovered
                    ToolTip.text: "Copy"
                    HoverHandler { id: copyHover }
                    action: function() {
                        ScriptCards.copy(field.text)
                        notices.showNotice("Copied", false, 2000)
                    }
                }
            }
            QmFieldPanel {
                id: fieldPanel
                width: parent.width
                height: Math.min(Math.max(field.contentHeight, 3 * card.lineHeight), card.maxLines * card.lineHeight) + 2 * QmScale.w(8)
                Flickable {
                    id: flick
                    objectName: "script_card_scroll"
                    anchors.fill: parent
                    anchors.margins: QmScale.w(8)
                    contentHeight: field.contentHeight
                    clip: true
                    TextEdit {
                        id: field
                        objectName: "script_card_text"
                        width: flick.width
                        text: script.text
                        readOnly: !script.editable
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        color: QmTone.cardText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(14)
                        // The box is sized at 14 × 1.5 per line (lineHeight); the text keeps the font's own spacing.
                        textFormat: TextEdit.PlainText
                        onTextChanged: script.typed(text)
                        onCursorRectangleChanged: card.showCursor()
                        onActiveFocusChanged: {
                            if (activeFocus) {
                                fit.interval = 0
                                fit.restart()
                            } else {
                                fit.stop()
                                cursorAfterFrame.stop()
                                card.maxLines = 12
                                script.focusLost()
                            }
                        }
                        Text {
                            visible: field.length === 0
                            text: "The words to say…"
                            color: QmTone.cardSubtext
                            font: field.font
                        }
                    }
                }
            }
            Text {
                objectName: "script_card_message"
                visible: script.message.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: script.message
                color: script.messageIsError ? "#FF8A8A" : QmTone.cardSubtext
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(11.5)
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: QmScale.w(8)
                QmCardButton {
                    objectName: "script_card_save"
                    visible: script.dirty
                    primary: true
                    label: "Save"
                    busy: script.saving
                    action: function() { script.save() }
                }
                QmCardButton {
                    objectName: "record_on_phone_button"
                    label: "Record on your phone"
                    icon: "\uf3cd"
                    action: script.canRecord ? function() { script.record() } : null
                }
            }
        }
    }
}

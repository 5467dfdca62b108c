import QtQuick
import QtQuick.Controls
import Quillmere

// The story composer: the dictation bar while dictating, then a rounded field of 1 to
// 5 lines, the microphone and the round send button. Enter sends (Shift+Enter breaks
// the line); the button is live only when the composer is enabled and the text is not
// blank. With an editor (the screen's text value, which dictation writes into) the
// field and the editor say the same text and caret.
Item {
    id: composer
    property alias text: field.text
    property string hint: ""
    property bool enabledSend: true
    // The screen's TextEditingController and DictationToggle (none: typing only).
    property var editor: null
    property DictationToggle dictation: null
    readonly property bool canSend: enabledSend && field.text.trim().length > 0
    readonly property alias field: field

    signal sendRequested()

    function focusAtEnd() {
        field.forceActiveFocus()
        field.cursorPosition = field.length
    }

    implicitHeight: listening.implicitHeight + box.height + 10

    // The editor is the source of truth: what dictation writes shows in the field, and
    // what the person types or where they put the caret goes back to it.
    Connections {
        target: composer.editor
        function onValueChanged() { composer.pullFromEditor() }
    }
    function pullFromEditor() {
        if (!editor)
            return
        if (field.text !== editor.text)
            field.text = editor.text
        if (editor.cursor >= 0 && editor.cursor <= field.length && field.cursorPosition !== editor.cursor)
            field.cursorPosition = editor.cursor
    }
    function pushToEditor() {
        if (!editor)
            return
        if (editor.text !== field.text)
            editor.text = field.text
        if (editor.cursor !== field.cursorPosition)
            editor.setSelection(field.cursorPosition, field.cursorPosition)
    }
    onEditorChanged: pullFromEditor()

    DictationListeningBar {
        id: listening
        objectName: "storyDictationBar"
        x: 12
        width: parent.width - 24
        toggle: composer.dictation
    }

    Rectangle {
        id: box
        objectName: "storyComposerBox"
        x: 12
        y: listening.implicitHeight
        width: parent.width - 24
        height: Math.max(52, flick.height + 12)
        radius: 26
        color: AppTheme.inputBackground
        border.width: 1
        border.color: AppTheme.cardBorderColor

        Flickable {
            id: flick
            x: 18
            y: (box.height - height) / 2
            width: parent.width - 18 - 56 - (mic.visible ? mic.width + 2 : 0)
            readonly property real lineHeight: 15 * 1.4
            height: Math.min(Math.max(field.implicitHeight, 40), lineHeight * 5 + 16)
            contentHeight: field.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextArea.flickable: TextArea {
                id: field
                objectName: "storyComposerField"
                placeholderText: composer.hint
                placeholderTextColor: AppTheme.textHint
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                wrapMode: TextEdit.Wrap
                background: null
                leftPadding: 0
                rightPadding: 0
                topPadding: 9
                bottomPadding: 9
                onTextChanged: composer.pushToEditor()
                onCursorPositionChanged: composer.pushToEditor()
                // Lines 1.4 times the font's size, as the box's five-line cap counts them.
                SheetLineSpacing {
                    objectName: "storyComposerSpacing"
                    document: field.textDocument
                    lineHeight: flick.lineHeight
                }
                Keys.onPressed: event => {
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                        return
                    if ((event.modifiers & Qt.ShiftModifier) || field.preeditText.length > 0)
                        return
                    event.accepted = true
                    if (!event.isAutoRepeat && composer.canSend)
                        composer.sendRequested()
                }
            }
        }

        DictationMicButton {
            id: mic
            objectName: "storyDictationButton"
            visible: composer.dictation !== null
            toggle: composer.dictation
            size: 40
            anchors.right: sendButton.left
            anchors.rightMargin: 2
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
        }

        Rectangle {
            id: sendButton
            objectName: "storySendButton"
            readonly property bool active: composer.canSend
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: 40
            height: 40
            radius: 20
            color: active ? AppTheme.accentColor : Qt.rgba(AppTheme.textHint.r, AppTheme.textHint.g, AppTheme.textHint.b, 0.18)
            QmIcon {
                anchors.centerIn: parent
                size: 19
                color: sendButton.active ? "white" : AppTheme.textHint
                markup: '<path d="M12 19.4L12 4.6M5.8 10.6L12 4.6L18.2 10.6"/>'
            }
            MouseArea {
                anchors.fill: parent
                enabled: sendButton.active
                cursorShape: Qt.PointingHandCursor
                onClicked: composer.sendRequested()
            }
        }
    }
}

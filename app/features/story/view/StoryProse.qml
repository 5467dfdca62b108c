import QtQuick
import Quillmere

// Story text with its light markup (the controller turns it into rich text), and the
// accent caret while it is being written. The words can be selected and copied.
TextEdit {
    id: prose
    property string story: ""
    property bool writing: false
    property color ink: ChatPalette.ink
    // The rich text shown; a finished paragraph of a beat being written sets its own.
    property string html: StoryText.proseHtml(story, writing, ink, AppTheme.accentColor)

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    // A text edit has no line height of its own: the paragraph carries it.
    readonly property string shown: "<div style=\"line-height:155%\">" + html + "</div>"
    // The width of the words on unbroken lines, for a bubble that hugs a short beat (read
    // from a plain text: a text edit's own implicit width follows its layout).
    readonly property real naturalWidth: measure.implicitWidth
    text: shown
    font.family: AppTheme.fontFamily
    font.pixelSize: 15
    font.letterSpacing: 0.1
    selectionColor: Qt.alpha(AppTheme.accentColor, 0.3)
    selectedTextColor: prose.ink

    Text {
        id: measure
        visible: false
        textFormat: Text.RichText
        text: prose.shown
        font: prose.font
    }
}

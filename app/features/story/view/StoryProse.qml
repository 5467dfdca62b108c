import QtQuick
import Quillmere

// Story text with its light markup (the controller turns it into rich text), and the
// accent caret while it is being written.
Text {
    id: prose
    property string story: ""
    property bool writing: false
    property color ink: AppTheme.textPrimary

    textFormat: Text.RichText
    wrapMode: Text.Wrap
    text: StoryText.proseHtml(story, writing, ink, AppTheme.accentColor)
    font.family: AppTheme.fontFamily
    font.pixelSize: 15
    font.letterSpacing: 0.1
    lineHeight: 1.55
}

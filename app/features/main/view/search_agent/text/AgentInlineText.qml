import QtQuick
import Quillmere

// One rendered inline text of an answer (a paragraph, heading, quote, list item or
// table cell): the rich text AgentMarkdownModel made, selectable, with links that
// open through AgentChatText.openLink (only http and https addresses are anchors).
TextEdit {
    id: root

    property string html
    // The line height as a factor of the font's (1.5 for answer text).
    property real lineHeightFactor: 1

    text: root.lineHeightFactor === 1 ? root.html
        : "<div style=\"line-height:" + Math.round(root.lineHeightFactor * 100) + "%\">" + root.html + "</div>"
    textFormat: TextEdit.RichText
    // An answer's text is drawn with the platform's glyphs, as the font engine hints
    // them, not as distance fields: while an answer streams its text is most of what
    // each frame draws, and a renderer without a graphics card shades each pixel of a
    // distance-field glyph several times over. At the answer's sizes both look the
    // same; the code, the list numbers and the code block's header do the same.
    renderType: TextEdit.NativeRendering
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    selectionColor: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.3)
    onLinkActivated: link => AgentChatText.openLink(link)
    // A pointing hand over a link, the text cursor elsewhere (a text drawn outside an
    // answer's markdown column has no hover handler of its own).
    onHoveredLinkChanged: AnswerBlockText.showLinkPointer(root, root.hoveredLink.length > 0)
}

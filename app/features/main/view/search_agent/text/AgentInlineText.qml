import QtQuick
import Quillmere

// One rendered inline text of an answer (a paragraph, heading, quote, list item or
// table cell): the rich text AgentMarkdownModel made, selectable, with links that
// open through AgentChatText.openLink (only http and https addresses are anchors).
// Each link is also a stop of the keys (AgentInlineLink) over its words, made only
// while the text has links: a text without any makes no object more.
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

    // The stops made for the links, in reading order, and what makes them (loaded the
    // first time a text has a link).
    property list<Item> linkStops
    property Component linkStop: null

    // Makes, moves or lets go of the links' stops as the text changes or flows anew: a
    // stop that stays keeps the keys if it holds them.
    function placeLinks() {
        const found = root.html.indexOf("<a ") < 0 ? [] : AnswerBlockText.links(root.textDocument);
        if (found.length === 0 && root.linkStops.length === 0)
            return;
        if (found.length > 0 && !root.linkStop)
            root.linkStop = Qt.createComponent("AgentInlineLink.qml");
        const stops = [];
        for (let i = 0; i < found.length; ++i) {
            const link = found[i];
            const x = link.x + root.leftPadding;
            const y = link.y + root.topPadding;
            if (i < root.linkStops.length) {
                const kept = root.linkStops[i] as AgentInlineLink;
                kept.href = link.href;
                kept.words = link.words;
                kept.x = x;
                kept.y = y;
                kept.width = link.width;
                kept.height = link.height;
                kept.more = link.more;
                stops.push(kept);
            } else {
                stops.push(root.linkStop.createObject(root, { owner: root, href: link.href, words: link.words,
                                                              x: x, y: y, width: link.width, height: link.height,
                                                              more: link.more }));
            }
        }
        // A stop let go of leaves the keys' way at once, and goes with the next turn of
        // the event loop; once none is left the text holds nothing of its links.
        for (let i = found.length; i < root.linkStops.length; ++i) {
            root.linkStops[i].parent = null;
            root.linkStops[i].destroy();
        }
        root.linkStops = stops;
        if (stops.length === 0) {
            root.linkStop.destroy();
            root.linkStop = null;
        }
    }

    onTextChanged: root.placeLinks()
    onContentSizeChanged: root.placeLinks()
    onWidthChanged: root.placeLinks()
}

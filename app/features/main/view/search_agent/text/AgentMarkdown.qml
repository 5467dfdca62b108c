pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// An answer in the agent's markdown dialect as a column of blocks, one delegate per
// block. While the text streams, only the blocks that changed are drawn again:
// finished blocks keep their delegates as they are and the last one grows; the column
// (MarkdownBlockColumn) moves only what follows a block that changed height. In a long
// answer, blocks far outside what the scrolling view shows keep their height but
// unload their contents (MarkdownBlockCuller). One hover handler serves the whole
// answer: a pointing hand over a link, the text cursor elsewhere.
MarkdownBlockColumn {
    id: root

    // The text goes to the model as it is, without passing through a binding: a long
    // answer's text is not copied into the script engine on every piece.
    property alias text: markdown.text
    // True while the text is still streaming in.
    property alias live: markdown.live
    property font baseFont: Qt.font({ family: "Poppins", pixelSize: QmScale.sp(14) })
    property color textColor: AppTheme.isLightMode ? "#1A1A2E" : "#FFFFFF"
    property real lineHeight: 1.5

    readonly property alias blockCount: blocks.count
    readonly property AgentMarkdownModel model: markdown
    // The link under the pointer ("" when none) and the text it is in.
    property string hoveredLink
    property Item hoveredText

    // Follows the pointer (at p, in this item; null when it left): the text under it
    // shows a pointing hand over a link and the text cursor elsewhere.
    function hover(p) {
        let found = null;
        let link = "";
        if (p) {
            let item = root;
            let px = p.x;
            let py = p.y;
            for (;;) {
                const child = item.childAt(px, py);
                if (!child)
                    break;
                const q = item.mapToItem(child, px, py);
                item = child;
                px = q.x;
                py = q.y;
                if (typeof item.linkAt === "function") {
                    found = item;
                    link = item.linkAt(px, py);
                }
            }
        }
        if (root.hoveredText && root.hoveredText !== found)
            markdown.showLinkPointer(root.hoveredText, false);
        root.hoveredText = found;
        root.hoveredLink = link;
        if (found)
            markdown.showLinkPointer(found, link.length > 0);
    }

    AgentMarkdownModel {
        id: markdown
        accentColor: AppTheme.accentColor
        dividerColor: AppTheme.dividerColor
        dark: !AppTheme.isLightMode
        fontFamily: root.baseFont.family
        fontSize: root.baseFont.pixelSize
        fontWeight: root.baseFont.weight
        lineHeight: root.lineHeight
        textColor: root.textColor
        monospaceFamily: "monospace"
        glyphFamily: AppTheme.iconFontFamily
    }

    MarkdownBlockCuller {
        column: root
    }

    HoverHandler {
        onPointChanged: root.hover(hovered ? point.position : null)
        onHoveredChanged: if (!hovered) root.hover(null)
    }

    Repeater {
        id: blocks
        model: markdown
        delegate: AgentMarkdownBlock {
            width: root.width
            baseFont: root.baseFont
            textColor: root.textColor
            lineHeight: root.lineHeight
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// An answer in the agent's markdown dialect as a column of blocks, one delegate per
// block. While the text streams, only the blocks that changed are drawn again:
// finished blocks keep their delegates as they are and the last one grows.
Column {
    id: root

    property string text
    // True while the text is still streaming in.
    property bool live: false
    property font baseFont: Qt.font({ family: "Poppins", pixelSize: QmScale.sp(14) })
    property color textColor: AppTheme.isLightMode ? "#1A1A2E" : "#FFFFFF"
    property real lineHeight: 1.5

    readonly property alias blockCount: blocks.count
    readonly property AgentMarkdownModel model: markdown

    AgentMarkdownModel {
        id: markdown
        text: root.text
        live: root.live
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

import QtQuick
import Quillmere

// qmllint disable unqualified
// The Loader's components read this file's root by its id: Qt 6.4's Loader refuses
// bound components, so the tools cannot see those ids from inside them.

// One block of a rendered answer (a row of AgentMarkdownModel), drawn by its kind
// with the space the dialect gives it above and below. While not `shown` (far from
// the visible part of a long answer) it unloads its contents and keeps `heldHeight`.
Item {
    id: root

    required property string blockType
    required property string html
    required property var items
    required property var depths
    required property var numbers
    required property int level
    required property string meta
    required property string code
    required property bool isDiff
    required property var tableRows
    required property int columns

    property font baseFont
    property color textColor
    property real lineHeight: 1.5
    readonly property color accent: AppTheme.accentColor
    property bool shown: true
    property real heldHeight: 0

    readonly property real spaceAbove: {
        switch (root.blockType) {
        case "heading": return QmScale.h(18);
        case "horizontalRule": return QmScale.h(20);
        case "blockquote": case "codeBlock": return QmScale.h(6);
        case "unorderedList": case "orderedList": return QmScale.h(4);
        case "table": return 0;
        default: return QmScale.h(2);
        }
    }
    readonly property real spaceBelow: {
        switch (root.blockType) {
        case "heading": return QmScale.h(7);
        case "horizontalRule": return QmScale.h(14);
        case "blockquote": case "codeBlock": return QmScale.h(6);
        case "unorderedList": case "orderedList": return QmScale.h(4);
        case "table": return 0;
        default: return QmScale.h(2);
        }
    }

    objectName: "md_block_" + root.blockType
    implicitHeight: root.shown ? root.spaceAbove + loader.height + root.spaceBelow : root.heldHeight

    Loader {
        id: loader
        y: root.spaceAbove
        width: root.width
        active: root.shown
        sourceComponent: {
            switch (root.blockType) {
            case "heading": return headingBlock;
            case "horizontalRule": return ruleBlock;
            case "blockquote": return quoteBlock;
            case "unorderedList": case "orderedList": return listBlock;
            case "codeBlock": return codeBlock;
            case "table": return tableBlock;
            default: return paragraphBlock;
            }
        }
    }

    Component {
        id: paragraphBlock
        AgentInlineText {
            objectName: "md_paragraph"
            html: root.html
            lineHeightFactor: root.lineHeight
            font: root.baseFont
            color: root.textColor
        }
    }

    Component {
        id: headingBlock
        AgentInlineText {
            objectName: "md_heading"
            html: root.html
            lineHeightFactor: 1.3
            font.family: root.baseFont.family
            font.pixelSize: QmScale.sp(root.level === 1 ? 22 : root.level === 2 ? 19 : root.level === 3 ? 17 : 15)
            font.weight: root.level <= 2 ? Font.Bold : Font.DemiBold
            color: root.textColor
        }
    }

    Component {
        id: ruleBlock
        Rectangle {
            objectName: "md_rule"
            height: 1
            color: Qt.rgba(AppTheme.dividerColor.r, AppTheme.dividerColor.g, AppTheme.dividerColor.b, 0.9)
        }
    }

    Component {
        id: quoteBlock
        Rectangle {
            height: quoteText.implicitHeight + QmScale.h(16)
            color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.05)
            radius: QmScale.r(6)
            Rectangle {
                width: 3
                height: parent.height
                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.5)
            }
            AgentInlineText {
                id: quoteText
                objectName: "md_quote"
                lineHeightFactor: 1.5
                x: QmScale.w(14)
                y: QmScale.h(8)
                width: parent.width - QmScale.w(22)
                html: root.html
                font.family: root.baseFont.family
                font.pixelSize: root.baseFont.pixelSize
                font.weight: root.baseFont.weight
                font.italic: true
                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.85)
            }
        }
    }

    Component {
        id: listBlock
        AgentMarkdownList {
            objectName: root.blockType === "orderedList" ? "md_ordered_list" : "md_bullet_list"
            items: root.items
            depths: root.depths
            numbers: root.numbers
            baseFont: root.baseFont
            textColor: root.textColor
            lineHeight: root.lineHeight
            accent: root.accent
        }
    }

    Component {
        id: codeBlock
        AgentCodeBlock {
            objectName: "md_code"
            code: root.code
            meta: root.meta
            isDiff: root.isDiff
        }
    }

    Component {
        id: tableBlock
        AgentMarkdownTable {
            objectName: "md_table"
            rows: root.tableRows
            columns: root.columns
            baseFont: root.baseFont
            textColor: root.textColor
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A bulleted or numbered list of an answer: one row per item, indented by its depth
// (nested items under their parent), a small accent dot or the item's number ("1.",
// "2.", ...) before the item's rendered text.
Column {
    id: root

    property var items: []
    // Per item: its depth (0 at the list's own level) and its number (0: a bullet).
    property var depths: []
    property var numbers: []
    property font baseFont
    property color textColor
    property real lineHeight: 1.5
    property color accent: AppTheme.accentColor

    spacing: 5

    // The items as a model that keeps its rows: a list that grows keeps the items it has
    // made and makes only the new ones.
    BlockPartsModel {
        id: parts
        items: root.items
        depths: root.depths
        numbers: root.numbers
    }

    Repeater {
        model: parts
        delegate: Row {
            id: item
            required property string html
            required property int depth
            required property int number
            readonly property bool ordered: item.number > 0
            readonly property real indent: item.depth * 18

            objectName: "md_list_item"
            width: root.width

            Item {
                width: item.indent
                height: 1
            }
            Item {
                width: item.ordered ? 24 : 19
                height: marker.height
                Rectangle {
                    visible: !item.ordered
                    x: 4
                    y: 8
                    width: 5
                    height: 5
                    radius: 2.5
                    color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.6)
                }
                Text {
                    id: marker
                    objectName: "md_list_number"
                    visible: item.ordered
                    text: item.number + "."
                    font.family: root.baseFont.family
                    font.pixelSize: root.baseFont.pixelSize
                    font.weight: Font.DemiBold
                    lineHeight: root.lineHeight
                    renderType: Text.NativeRendering
                    color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.8)
                }
            }
            AgentInlineText {
                objectName: "md_list_text"
                width: item.width - item.indent - (item.ordered ? 24 : 19)
                html: item.html
                lineHeightFactor: root.lineHeight
                font: root.baseFont
                color: root.textColor
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A bulleted or numbered list of an answer: one row per item, a small accent dot or
// the item's position ("1.", "2.", ...) before the item's rendered text.
Column {
    id: root

    property var items: []
    property bool ordered: false
    property font baseFont
    property color textColor
    property real lineHeight: 1.5
    property color accent: AppTheme.accentColor

    spacing: 5

    Repeater {
        model: root.items
        delegate: Row {
            id: item
            required property string modelData
            required property int index

            objectName: "md_list_item"
            width: root.width

            Item {
                width: root.ordered ? 24 : 19
                height: marker.height
                Rectangle {
                    visible: !root.ordered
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
                    visible: root.ordered
                    text: (item.index + 1) + "."
                    font.family: root.baseFont.family
                    font.pixelSize: root.baseFont.pixelSize
                    font.weight: Font.DemiBold
                    lineHeight: root.lineHeight
                    color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.8)
                }
            }
            AgentInlineText {
                objectName: "md_list_text"
                width: item.width - (root.ordered ? 24 : 19)
                html: item.modelData
                lineHeightFactor: root.lineHeight
                font: root.baseFont
                color: root.textColor
            }
        }
    }
}

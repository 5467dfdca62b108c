pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The cards of the side menu, one under the other: each card's caption over its
// entries, divided by lines. The entry of `currentItem` shows as selected; a tap on an
// entry is reported through `entryTapped` with the entry.
Column {
    id: cards
    // The item whose entry shows as selected (-1: none).
    property int currentItem: -1
    // The number of activity items waiting on the person (-1: no activity source).
    property int activityCount: -1
    signal entryTapped(var entry)

    spacing: 14

    Repeater {
        model: CommonTopMenu.cards
        delegate: Item {
            id: card
            required property var modelData
            objectName: "menuCard"
            width: cards.width
            height: cardBody.implicitHeight
            MenuCardFrame { anchors.fill: parent }
            Column {
                id: cardBody
                width: parent.width
                topPadding: 12
                bottomPadding: 6
                Text {
                    objectName: "menuCardCaption"
                    x: 16
                    bottomPadding: 4
                    text: card.modelData.caption
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                    font.weight: Font.Medium
                    color: AppTheme.textSecondary
                }
                Repeater {
                    model: card.modelData.entries
                    delegate: Column {
                        id: line
                        required property var modelData
                        required property int index
                        width: cardBody.width
                        Rectangle {
                            visible: line.index > 0
                            x: 16 + 24 + 14
                            width: parent.width - x
                            height: 1
                            color: AppTheme.dividerColor
                        }
                        CommonTopMenuEntry {
                            objectName: line.modelData.agent ? "menuEntryAgent" : "menuEntry_" + line.modelData.text
                            width: parent.width
                            model: line.modelData
                            label: line.modelData.agent ? (AgentRegistry.primaryName !== ""
                                                           ? AgentRegistry.primaryName : "Companion")
                                                        : line.modelData.text
                            selected: !line.modelData.agent && line.modelData.item === cards.currentItem
                            activityCount: cards.activityCount
                            onTapped: cards.entryTapped(line.modelData)
                        }
                    }
                }
            }
        }
    }
}

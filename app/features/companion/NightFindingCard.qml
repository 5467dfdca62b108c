pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One finding of the night report: its title and line, its source links, the draft
// the companion wrote for the person (with "Send on WhatsApp" and "Copy") and the
// "Useful" / "Not useful" row.
Rectangle {
    id: card
    objectName: "nightFinding"

    property var item: ({})
    signal linkTapped(string url)
    signal whatsAppTapped(string text)
    signal copyTapped(string text)
    signal feedbackTapped(string value)

    implicitHeight: column.implicitHeight + 28
    height: implicitHeight
    radius: 14
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor

    component TextButton: Text {
        id: button
        signal tapped()
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: AppTheme.accentColor
        MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: button.tapped() }
    }

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Text {
            objectName: "findingTitle"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: card.item.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        Text {
            objectName: "findingLine"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: card.item.line
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textSecondary
        }
        Flow {
            visible: card.item.links.length > 0
            width: parent.width
            spacing: 10
            Repeater {
                model: card.item.links
                delegate: Item {
                    id: link
                    required property var modelData
                    objectName: "findingLink"
                    width: linkRow.implicitWidth
                    height: linkRow.implicitHeight
                    Row {
                        id: linkRow
                        spacing: 5
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf35d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: AppTheme.accentColor }
                        Text {
                            objectName: "findingLinkLabel"
                            width: Math.min(implicitWidth, 240)
                            text: link.modelData.label
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: AppTheme.accentColor
                        }
                    }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: card.linkTapped(link.modelData.url) }
                }
            }
        }
        Rectangle {
            objectName: "findingDraft"
            visible: card.item.hasDraft
            width: parent.width
            height: visible ? draftColumn.implicitHeight + 20 : 0
            radius: 10
            color: AppTheme.inputBackground
            Column {
                id: draftColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 4
                Text {
                    objectName: "findingDraftTo"
                    visible: card.item.draftTo.length > 0
                    text: "To " + card.item.draftTo
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: AppTheme.textSecondary
                }
                Text {
                    objectName: "findingDraftText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: card.item.draftText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                }
            }
        }
        Row {
            visible: card.item.hasDraft
            spacing: 18
            TextButton { objectName: "findingWhatsApp"; text: "Send on WhatsApp"; onTapped: card.whatsAppTapped(card.item.draftText) }
            TextButton { objectName: "findingCopy"; text: "Copy"; onTapped: card.copyTapped(card.item.draftText) }
        }
        Row {
            spacing: 18
            Repeater {
                model: [["useful", "Useful"], ["not_useful", "Not useful"]]
                delegate: Text {
                    id: choice
                    required property var modelData
                    readonly property bool chosen: card.item.feedback === modelData[0]
                    objectName: "feedback_" + modelData[0]
                    text: modelData[1]
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: chosen ? Font.DemiBold : Font.Normal
                    color: chosen ? AppTheme.textPrimary : AppTheme.textSecondary
                    MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: card.feedbackTapped(choice.modelData[0]) }
                }
            }
        }
    }
}

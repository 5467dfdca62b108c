import QtQuick
import Quillmere

// Qt 6.4's Loader refuses bound components, so the card's extra content reads this
// file's ids.
// qmllint disable unqualified

// The agent's decision as a full request card: a 600-pixel dialog from 700 wide, else
// a sheet along the bottom. Over AgentDecisionSheetModel.
FocusScope {
    id: sheet
    objectName: "agentDecisionSheet"
    anchors.fill: parent

    property var route: null
    property AgentDecisionSheetModel controller: null

    readonly property bool asDialog: controller !== null && controller.dialogAt(width)
    readonly property real maxPanelHeight: height * 0.88

    Keys.onEscapePressed: if (sheet.controller !== null) sheet.controller.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            objectName: "decisionSheetBarrier"
            anchors.fill: parent
            onClicked: if (sheet.controller !== null) sheet.controller.close()
        }
    }

    Rectangle {
        id: panel
        objectName: "decisionSheetPanel"
        width: sheet.controller !== null ? sheet.controller.panelWidthAt(sheet.width) : sheet.width
        height: Math.min(sheet.maxPanelHeight, content.implicitHeight + (sheet.asDialog ? 24 : 36))
        x: (sheet.width - width) / 2
        y: sheet.asDialog ? (sheet.height - height) / 2 : sheet.height - height
        radius: 20
        color: SheetKit.surface
        border.width: 1
        border.color: AppTheme.dividerColor

        // The lower corners of a bottom sheet stay square.
        Rectangle {
            visible: !sheet.asDialog
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: SheetKit.surface
        }
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 12
            y: 12
            width: panel.width - 24
            spacing: 4

            Item {
                width: content.width
                height: 32
                SheetCloseButton {
                    objectName: "decisionSheetClose"
                    anchors.right: parent.right
                    onClicked: if (sheet.controller !== null) sheet.controller.close()
                }
            }

            Flickable {
                width: content.width
                height: Math.min(card.implicitHeight, sheet.maxPanelHeight - 56)
                contentHeight: card.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                RequestCard {
                    id: card
                    objectName: sheet.controller !== null ? sheet.controller.cardKey : "decision_"
                    width: content.width
                    model: sheet.controller !== null ? sheet.controller.card : null
                    size: "full"
                    keyPrefix: "decision"
                    framed: false
                    maxHeight: sheet.maxPanelHeight - 56
                    extra: extraContent
                }
            }
            // A failed "Talk about this" says so under the card for a while.
            TalkAboutNotice {
                objectName: "decisionTalkNotice"
                width: content.width
            }
        }
    }

    Component {
        id: extraContent
        Column {
            id: extraColumn
            spacing: 8
            width: parent !== null ? parent.width : card.width

            ActivityContextInfo {
                objectName: "decisionContextInfo"
                width: extraColumn.width
                card: sheet.controller !== null ? sheet.controller.contextCard : ({})
            }
            // One row per option; the rows stay while their ticks change.
            Repeater {
                model: sheet.controller !== null ? sheet.controller.checkOptions.length : 0
                delegate: Rectangle {
                    id: row
                    required property int index
                    readonly property var option: sheet.controller !== null ? sheet.controller.checkOptions[row.index] : ({})
                    readonly property bool checked: row.option.checked === true
                    objectName: "decisionOption_" + index
                    width: extraColumn.width
                    height: 40
                    radius: 10
                    color: row.checked ? AppTheme.semanticWash(SheetKit.accent) : SheetKit.fieldFill
                    opacity: sheet.controller !== null && sheet.controller.pending ? 1 : 0.5

                    Text {
                        objectName: "decisionOptionCheck_" + row.index
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.checked ? "\uf14a" : "\uf0c8"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: row.checked ? "Solid" : "Regular"
                        font.pixelSize: 16
                        color: row.checked ? SheetKit.accent : AppTheme.textSecondary
                    }
                    Text {
                        objectName: "decisionOptionLabel_" + row.index
                        x: 40
                        width: parent.width - 52
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.option.label || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                    MouseArea {
                        objectName: "decisionOptionArea_" + row.index
                        anchors.fill: parent
                        enabled: sheet.controller !== null && sheet.controller.pending
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sheet.controller.toggleOption(row.option.value)
                    }
                }
            }
        }
    }
}

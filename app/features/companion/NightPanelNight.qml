pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One night in the night report panel: its sentence when it failed or found nothing,
// else its findings (title, line, link chips, the draft with "Copy", the feedback
// words), then the footer and what else it looked at.
Column {
    id: nightView
    objectName: "nightPanelNight"

    property var night: ({})
    property bool earlier: false
    property color secondary: AppTheme.textSecondary
    property color accent: AppTheme.accentColor
    signal feedbackTapped(int index, string value)
    signal linkTapped(string url)
    signal copyTapped(string text)

    readonly property bool failed: nightView.night.failed === true
    readonly property var items: nightView.night.items || []
    spacing: 10

    Text {
        objectName: "nightLine"
        visible: text.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: nightView.night.line || ""
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: nightView.secondary
    }

    Repeater {
        model: nightView.items
        delegate: Column {
            id: finding
            required property var modelData
            objectName: "nightPanelItem"
            width: nightView.width
            spacing: 6
            Text {
                objectName: "nightItemTitle"
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: finding.modelData.title
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            TextEdit {
                objectName: "nightItemLine"
                visible: text.length > 0
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: finding.modelData.line
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: nightView.secondary
            }
            Flow {
                visible: finding.modelData.links.length > 0
                width: parent.width
                spacing: 6
                Repeater {
                    model: finding.modelData.links
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        objectName: "nightLinkChip"
                        width: chipRow.implicitWidth + 14
                        height: 24
                        radius: 6
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.cardBorderColor
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 5
                            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf35d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: nightView.accent }
                            Text {
                                objectName: "nightLinkLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, 260)
                                text: chip.modelData.label
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: nightView.accent
                            }
                        }
                        MouseArea {
                            id: chipArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: nightView.linkTapped(chip.modelData.url)
                        }
                        ToolTip.visible: chipArea.containsMouse
                        ToolTip.text: chip.modelData.url
                    }
                }
            }
            Rectangle {
                objectName: "nightDraft"
                visible: finding.modelData.hasDraft
                width: parent.width
                height: visible ? Math.max(draftColumn.implicitHeight, 28) + 16 : 0
                radius: 8
                color: AppTheme.inputBackground
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Column {
                    id: draftColumn
                    x: 10
                    y: 8
                    width: parent.width - 52
                    spacing: 3
                    Text {
                        objectName: "nightDraftFor"
                        text: finding.modelData.draftTo.length > 0 ? "A draft for " + finding.modelData.draftTo : "A draft for you"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 11
                        color: nightView.secondary
                    }
                    TextEdit {
                        objectName: "nightDraftText"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        text: finding.modelData.draftText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.textPrimary
                    }
                }
                Text {
                    objectName: "nightDraftCopy"
                    anchors { right: parent.right; rightMargin: 12; top: parent.top; topMargin: 10 }
                    text: "\uf0c5"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 13
                    color: AppTheme.textSecondary
                    Accessible.name: "Copy"
                    MouseArea { anchors.fill: parent; anchors.margins: -6; cursorShape: Qt.PointingHandCursor; onClicked: nightView.copyTapped(finding.modelData.draftText) }
                }
            }
            Row {
                spacing: 14
                Repeater {
                    model: [["useful", "Useful"], ["not_useful", "Not useful"]]
                    delegate: Text {
                        id: word
                        required property var modelData
                        readonly property bool chosen: finding.modelData.feedback === modelData[0]
                        objectName: "nightFeedback_" + modelData[0]
                        text: modelData[1]
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: chosen ? Font.DemiBold : Font.Medium
                        color: chosen ? nightView.accent : "#8A8F98"
                        MouseArea { anchors.fill: parent; anchors.margins: -4; cursorShape: Qt.PointingHandCursor; onClicked: nightView.feedbackTapped(finding.modelData.index, word.modelData[0]) }
                    }
                }
            }
        }
    }

    Text {
        objectName: "nightPanelFooter"
        visible: !nightView.failed
        text: nightView.night.footer || ""
        font.family: AppTheme.fontFamily
        font.pixelSize: 11
        color: nightView.secondary
    }
    Text {
        objectName: "nightPanelSkipped"
        visible: !nightView.failed && text.length > 0 && !(nightView.earlier && nightView.items.length === 0)
        width: parent.width
        wrapMode: Text.Wrap
        text: nightView.night.skippedLine || ""
        font.family: AppTheme.fontFamily
        font.pixelSize: 11
        color: nightView.secondary
    }
}

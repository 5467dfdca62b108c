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
    property color accent: QmDt.accent
    signal feedbackTapped(int index, string value)
    signal linkTapped(string url)
    signal copyTapped(string text)

    readonly property bool failed: nightView.night.failed === true
    readonly property var items: nightView.night.items || []
    spacing: 10

    QmDtText {
        objectName: "nightLine"
        visible: text.length > 0
        width: parent.width
        textStyle: "body"
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        maximumLineCount: 4
        text: nightView.night.line || ""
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
            QmDtText {
                objectName: "nightItemTitle"
                visible: text.length > 0
                width: parent.width
                textStyle: "bodyStrong"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                maximumLineCount: 6
                text: finding.modelData.title
            }
            TextEdit {
                objectName: "nightItemLine"
                visible: text.length > 0
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: finding.modelData.line
                font.family: QmDt.fontFamily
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
                        border.color: QmDt.border
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 5
                            QmFaIcon { objectName: "nightLinkIcon"; anchors.verticalCenter: parent.verticalCenter; text: "\uf35d"; size: 11; color: nightView.accent }
                            QmDtText {
                                objectName: "nightLinkLabel"
                                lineHeight: 1
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, 260)
                                textStyle: "caption"
                                font.weight: Font.DemiBold
                                text: chip.modelData.label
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
                color: QmDt.inputBg
                border.width: 1
                border.color: QmDt.border
                Column {
                    id: draftColumn
                    x: 10
                    y: 8
                    width: parent.width - 52
                    spacing: 3
                    QmDtText {
                        objectName: "nightDraftFor"
                        width: parent.width
                        textStyle: "caption"
                        text: finding.modelData.draftTo.length > 0 ? "A draft for " + finding.modelData.draftTo : "A draft for you"
                        color: nightView.secondary
                    }
                    TextEdit {
                        objectName: "nightDraftText"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        text: finding.modelData.draftText
                        font.family: QmDt.fontFamily
                        font.pixelSize: 13
                        color: QmDt.textPrimary
                    }
                }
                QmIconButton {
                    objectName: "nightDraftCopy"
                    anchors { right: parent.right; rightMargin: 6; top: parent.top; topMargin: 4 }
                    size: 28
                    iconSize: 13
                    icon: "\uf0c5"
                    tooltip: "Copy"
                    onTapped: nightView.copyTapped(finding.modelData.draftText)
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
                        font.family: QmDt.fontFamily
                        font.pixelSize: 12
                        font.weight: chosen ? Font.DemiBold : Font.Medium
                        color: chosen ? nightView.accent : "#8A8F98"
                        MouseArea { anchors.fill: parent; anchors.margins: -4; cursorShape: Qt.PointingHandCursor; onClicked: nightView.feedbackTapped(finding.modelData.index, word.modelData[0]) }
                    }
                }
            }
        }
    }

    QmDtText {
        objectName: "nightPanelFooter"
        visible: !nightView.failed
        width: parent.width
        textStyle: "caption"
        text: nightView.night.footer || ""
    }
    QmDtText {
        objectName: "nightPanelSkipped"
        visible: !nightView.failed && text.length > 0 && !(nightView.earlier && nightView.items.length === 0)
        width: parent.width
        textStyle: "caption"
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        maximumLineCount: 6
        text: nightView.night.skippedLine || ""
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// The details of a run: the row that opens them and, while open, the plan with its
// current stage, the cards working on the run grouped by stage, and the task's
// instructions.
ColumnLayout {
    id: details
    required property var info
    required property AgentRunSheetModel sheet
    required property var toneColor

    readonly property color success: AppTheme.isLightMode ? "#157347" : "#4ADE80"
    spacing: 0

    // The row that opens and closes the details.
    Rectangle {
        id: detailsRow
        objectName: "job_details"
        Layout.fillWidth: true
        implicitHeight: 40
        radius: 10
        color: AppTheme.isLightMode ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.05) : Qt.rgba(1, 1, 1, 0.07)
        Text {
            objectName: "job_details_title"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: chevron.left
            anchors.verticalCenter: parent.verticalCenter
            text: details.info.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        RunSheetGlyph {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: details.sheet.detailsOpen ? "\uf077" : "\uf078"
            color: AppTheme.textSecondary
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: details.sheet.toggleDetails()
        }
    }

    RunSheetLabel {
        visible: details.sheet.detailsOpen && details.info.plan.length > 0
        Layout.topMargin: 18
        Layout.bottomMargin: 8
        text: details.info.planLabel
    }
    Repeater {
        model: details.sheet.detailsOpen ? details.info.plan : []
        RowLayout {
            id: stage
            required property var modelData
            required property int index
            objectName: "run_sheet_stage_" + (index + 1)
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            spacing: 8
            RunSheetGlyph {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                text: stage.modelData.state === "done" ? "\uf058"
                      : stage.modelData.state === "todo" ? "\uf111"
                      : stage.modelData.failed ? "\uf06a" : "\uf192"
                font.styleName: stage.modelData.state === "todo" ? "Regular" : "Solid"
                opacity: stage.modelData.state === "todo" ? 0.55 : 1
                color: stage.modelData.state === "done" ? details.success
                       : stage.modelData.state === "todo" ? AppTheme.textHint
                       : stage.modelData.failed ? AppTheme.dangerColor : AppTheme.accentColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "run_sheet_stage_text"
                    Layout.fillWidth: true
                    text: stage.modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    color: stage.modelData.state === "current" ? AppTheme.textPrimary
                           : stage.modelData.state === "done" ? AppTheme.textSecondary : AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pointSize: 12.5 * 72 / 96 // 12.5 px
                    font.weight: stage.modelData.state === "current" ? Font.DemiBold : Font.Normal
                }
                Text {
                    objectName: "run_sheet_stage_live"
                    visible: stage.modelData.live !== ""
                    Layout.fillWidth: true
                    text: stage.modelData.live
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }

    RunSheetLabel {
        visible: details.sheet.detailsOpen && details.info.branches.length > 0
        Layout.topMargin: 18
        Layout.bottomMargin: 8
        text: details.info.whoLabel
    }
    Repeater {
        model: details.sheet.detailsOpen ? details.info.branches : []
        ColumnLayout {
            id: branch
            required property var modelData
            Layout.fillWidth: true
            spacing: 0
            RunSheetLabel {
                visible: branch.modelData.step !== ""
                Layout.bottomMargin: 6
                text: branch.modelData.step
                font.pixelSize: 12
            }
            Repeater {
                model: branch.modelData.rows
                Rectangle {
                    id: step
                    required property var modelData
                    objectName: modelData.key
                    Layout.fillWidth: true
                    Layout.leftMargin: branch.modelData.step !== "" ? 10 : 0
                    Layout.bottomMargin: 6
                    implicitHeight: stepRow.implicitHeight + 16
                    radius: 10
                    color: AppTheme.cardColorElevated
                    readonly property color tint: step.modelData.tone === "done" ? details.success
                                                                                 : details.toneColor(step.modelData.tone)
                    MouseArea {
                        anchors.fill: parent
                        enabled: step.modelData.editor || step.modelData.chat
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: step.modelData.editor ? details.sheet.openEditor(step.modelData.cardId)
                                                         : details.sheet.openChat(step.modelData.cardId)
                    }
                    RowLayout {
                        id: stepRow
                        x: 10
                        y: 8
                        width: step.width - 20
                        spacing: 8
                        QmSpinner {
                            objectName: "run_sheet_step_spinner"
                            visible: step.modelData.spinning
                            running: visible
                            Layout.preferredWidth: 12
                            Layout.preferredHeight: 12
                            strokeWidth: 1.8
                            progress: step.modelData.progress
                            color: step.tint
                        }
                        RunSheetGlyph {
                            visible: !step.modelData.spinning
                            text: step.modelData.icon
                            color: step.tint
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "run_sheet_step_line"
                                Layout.fillWidth: true
                                text: step.modelData.line1
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: AppTheme.textPrimary
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Text {
                                visible: step.modelData.line2 !== ""
                                Layout.fillWidth: true
                                text: step.modelData.line2
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: AppTheme.textSecondary
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                            }
                        }
                        ActivityButton {
                            objectName: "run_sheet_step_button"
                            visible: step.modelData.button !== ""
                            kind: "text"
                            buttonHeight: 32
                            label: step.modelData.button
                            // A small label, in the text kind's accent ink.
                            labelSize: 12
                            action: function() {
                                if (step.modelData.editor)
                                    details.sheet.openEditor(step.modelData.cardId)
                                else
                                    details.sheet.openChat(step.modelData.cardId)
                            }
                        }
                    }
                }
            }
        }
    }

    RunSheetLabel {
        visible: details.sheet.detailsOpen && details.info.prompt !== ""
        Layout.topMargin: 16
        Layout.bottomMargin: 6
        text: "Task instructions"
    }
    RunSheetQuiet {
        objectName: "run_sheet_prompt"
        visible: details.sheet.detailsOpen && details.info.prompt !== ""
        Layout.fillWidth: true
        text: details.info.prompt
    }
}

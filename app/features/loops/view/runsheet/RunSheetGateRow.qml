pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One gate question of a run driven from the person's own coding agent: its headline,
// when it was asked (or that it lapsed) and its answers, declines first.
Rectangle {
    id: row
    required property var gate
    required property AgentRunSheetModel sheet

    objectName: gate.key
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: row.width - 32
        spacing: 0
        Text {
            objectName: "run_sheet_gate_headline"
            Layout.fillWidth: true
            text: row.gate.headline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: row.gate.lapsed ? AppTheme.textSecondary : AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "run_sheet_gate_when"
            visible: text !== ""
            Layout.fillWidth: true
            text: row.gate.when
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            ToolTip.visible: whenHover.hovered && row.gate.whenHover !== ""
            ToolTip.text: row.gate.whenHover
            HoverHandler { id: whenHover }
        }
        RowLayout {
            visible: row.gate.buttons.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 8
            Repeater {
                model: row.gate.buttons
                ActivityButton {
                    id: gateButton
                    required property var modelData
                    objectName: modelData.key
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    kind: modelData.decline ? "secondary" : "primary"
                    label: modelData.label
                    action: row.gate.sending ? null : function() { row.sheet.answerGate(row.gate.questionId, gateButton.modelData.value) }
                }
            }
        }
    }
}

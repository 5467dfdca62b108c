import QtQuick
import QtQuick.Controls
import Quillmere

// The plan a card was made from: its line ("From your season plan: Ep 3 · …") and, when
// the card's context names the plan's board and sheet, a compact "Open plan" button
// that opens the plan in the browser. Nothing, taking no room, without a plan line.
Column {
    id: row
    objectName: "planRow"

    // The card's display context.
    property var context: ({})
    readonly property PlanRowModel model: planModel

    visible: planModel.line.length > 0
    spacing: 6

    PlanRowModel {
        id: planModel
        context: row.context
    }

    Text {
        objectName: "planRowLine"
        width: row.width
        text: planModel.line
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textSecondary
    }

    ActivityButton {
        id: openButton
        objectName: "planRowOpen"
        visible: planModel.hasUrl
        kind: "secondary"
        label: planModel.buttonLabel
        icon: "\uf0ce"
        buttonHeight: 32
        action: function() { planModel.openPlan() }
        ToolTip.visible: openButton.hovered
        ToolTip.delay: 500
        ToolTip.text: planModel.tooltip
    }
}

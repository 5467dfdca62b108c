pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Where a card comes from and whom it concerns: the lines of its series or plan, the
// row of the plan it was made from, and small labels "From: …", "Assigned to: …" and
// "For avatar: …" side by side, wrapping. The card is read by id through the activity
// controller, or given as its stored map.
Column {
    id: info
    objectName: "activityContextInfo"

    // The activity controller and the card's id, or the card's stored map.
    property QtObject controller: null
    property string cardId: ""
    property var card: ({})
    readonly property ActivityContextInfoModel model: infoModel

    spacing: 6

    ActivityContextInfoModel {
        id: infoModel
        controller: info.controller
        cardId: info.cardId
        card: info.card
    }

    Repeater {
        model: infoModel.lines
        delegate: Text {
            required property string modelData
            required property int index
            objectName: "contextInfoLine_" + index
            width: info.width
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: AppTheme.textSecondary
        }
    }

    PlanRow {
        objectName: "contextInfoPlan"
        width: info.width
        visible: infoModel.planLine.length > 0
        context: infoModel.context
    }

    Flow {
        objectName: "contextInfoLabels"
        width: info.width
        visible: infoModel.labels.length > 0
        spacing: 4

        Repeater {
            model: infoModel.labels
            delegate: Rectangle {
                id: chip
                required property string modelData
                required property int index
                objectName: "contextInfoLabel_" + index
                implicitWidth: chipText.width + 12
                implicitHeight: chipText.implicitHeight + 6
                radius: 6
                color: AppTheme.isLightMode ? "#F7F9FC"
                                            : Qt.tint(AppTheme.solidBackgroundColor, Qt.rgba(1, 1, 1, 0.115))

                Text {
                    id: chipText
                    objectName: "contextInfoLabelText_" + chip.index
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, info.width - 12)
                    text: chip.modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppTheme.fontFamily
                    // 11.5 px: pixel sizes are whole, points are not (96 logical dpi).
                    font.pointSize: 11.5 * 72 / 96
                    color: AppTheme.textSecondary
                }
            }
        }
    }
}

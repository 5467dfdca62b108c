pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A card of health values: its title over label and value rows.
Rectangle {
    id: card
    property string title
    property var rows: []
    height: column.implicitHeight + 28
    radius: 16
    color: AppTheme.cardColor
    border.color: AppTheme.cardBorderColor
    Column {
        id: column
        x: 16
        y: 14
        width: parent.width - 32
        spacing: 10
        Text {
            text: card.title
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Repeater {
            model: card.rows
            delegate: Item {
                id: line
                required property var modelData
                width: column.width
                height: 22
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.modelData.label
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
                Text {
                    objectName: "healthValue"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.modelData.value
                    color: line.modelData.missing ? AppTheme.textHint : AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}

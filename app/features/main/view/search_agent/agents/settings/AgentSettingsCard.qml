import QtQuick
import QtQuick.Layouts
import Quillmere

// A card of the agent chat settings: a title row (the icon on a small square tinted
// with the accent at 14 %, the bold title, the trailing controls at the end), the
// subtitle in the muted colour, and the body controls below when there are any.
Rectangle {
    id: card
    objectName: "agentSettingsCard"
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property alias trailing: trailingRow.data
    default property alias body: bodyColumn.data

    width: parent ? parent.width : 360
    implicitHeight: column.implicitHeight + 28
    height: implicitHeight
    radius: 14
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                width: 28; height: 28; radius: 8
                color: Qt.rgba(AgentCardColors.accent.r, AgentCardColors.accent.g, AgentCardColors.accent.b, 0.14)
                QmFaIcon { anchors.centerIn: parent; text: card.icon; size: 13; color: AgentCardColors.accent }
            }
            Text {
                objectName: "agentSettingsCardTitle"
                Layout.fillWidth: true
                text: card.title
                elide: Text.ElideRight
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Row { id: trailingRow; spacing: 4 }
        }
        Text {
            objectName: "agentSettingsCardSubtitle"
            Layout.fillWidth: true
            visible: card.subtitle.length > 0
            text: card.subtitle
            wrapMode: Text.Wrap
            color: AgentCardColors.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        ColumnLayout {
            id: bodyColumn
            Layout.fillWidth: true
            Layout.topMargin: children.length > 0 ? 6 : 0
            spacing: 8
        }
    }
}

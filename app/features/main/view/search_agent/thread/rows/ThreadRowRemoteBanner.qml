import QtQuick
import Quillmere

// The banner of a turn running elsewhere.
Rectangle {
    id: part
    required property AgentThreadRow row
    objectName: "remote_turn_banner"
    implicitHeight: bannerColumn.implicitHeight + 24
    radius: 12
    color: AgentChatPalette.withAlpha(AgentChatPalette.accent, AgentChatPalette.light ? 0.08 : 0.12)
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.22)
    QmSpinner {
        x: 12; y: 14
        width: 14; height: 14; strokeWidth: 1.6
        color: AgentChatPalette.accent
    }
    Column {
        id: bannerColumn
        x: 36; y: 12
        width: parent.width - 48
        spacing: 2
        Text {
            objectName: "remote_turn_headline"
            width: parent.width
            text: part.row.rowData.headline || ""
            elide: Text.ElideRight
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            font.weight: Font.Medium
            color: AgentChatPalette.darkText
        }
        Text {
            objectName: "remote_turn_title"
            width: parent.width
            visible: text !== ""
            text: part.row.rowData.title || ""
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(11)
            color: AgentChatPalette.withAlpha(AgentChatPalette.darkText, 0.62)
        }
    }
}

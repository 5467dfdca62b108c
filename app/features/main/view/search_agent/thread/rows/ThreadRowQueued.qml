import QtQuick
import Quillmere

// A message queued to send once the answer ends.
Item {
    id: part
    required property AgentThreadRow row
    implicitHeight: bubble.height
    Rectangle {
        id: bubble
        objectName: "queued_message"
        anchors.right: parent.right
        width: Math.min(620, Math.max(queuedText.implicitWidth, queuedLabel.implicitWidth + 20) + 24)
        height: queuedColumn.implicitHeight + 20
        radius: 16
        opacity: 0.72
        color: AgentChatPalette.withAlpha(AgentChatPalette.accent, AgentChatPalette.light ? 0.12 : 0.18)
        border.width: 1
        border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.22)
        Column {
            id: queuedColumn
            x: 12; y: 10
            width: parent.width - 24
            spacing: 6
            Text {
                id: queuedText
                objectName: "queued_text"
                width: Math.min(implicitWidth, 596)
                text: part.row.rowData.text || ""
                wrapMode: Text.Wrap
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                lineHeight: 1.3
                color: AgentChatPalette.darkText
            }
            Row {
                spacing: 4
                QmFaIcon { text: "\uf017"; size: 9; color: AgentChatPalette.caption }
                Text {
                    id: queuedLabel
                    objectName: "queued_label"
                    text: part.row.rowData.label || ""
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(10)
                    color: AgentChatPalette.caption
                }
            }
        }
    }
}

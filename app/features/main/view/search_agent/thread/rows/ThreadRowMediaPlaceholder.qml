import QtQuick
import Quillmere

// The place of a picture or song still being made.
Item {
    id: part
    required property AgentThreadRow row
    implicitHeight: placeholder.height
    Rectangle {
        id: placeholder
        objectName: "media_placeholder_" + (part.row.rowData.kind || "")
        readonly property bool music: part.row.rowData.kind === "music"
        readonly property real ratio: {
            const parts = String(part.row.rowData.aspectRatio || "1:1").split(":")
            const w = Number(parts[0]), h = Number(parts[1])
            return (w > 0 && h > 0) ? w / h : 1
        }
        width: music ? parent.width : Math.min(parent.width, 420)
        height: music ? 72 : Math.min(320, width / ratio)
        radius: 12
        color: AgentChatPalette.surfaceAlt
        border.width: 1
        border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.18)
        Text {
            objectName: "media_placeholder_text"
            anchors.centerIn: parent
            text: part.row.rowData.text || (placeholder.music ? "Making your song…" : "Making your picture…")
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            color: AgentChatPalette.muted
        }
    }
}

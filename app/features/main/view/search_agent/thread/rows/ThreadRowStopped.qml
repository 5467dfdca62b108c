import QtQuick
import Quillmere

// The line of a stopped answer, with its continue action.
Row {
    id: part
    required property AgentThreadRow row
    objectName: "stopped_line"
    spacing: 10
    Text {
        text: "Stopped."
        font.family: AgentChatPalette.family
        font.pixelSize: QmScale.sp(11)
        color: AgentChatPalette.muted
    }
    Text {
        objectName: "stopped_continue"
        visible: part.row.rowData.canContinue
        text: "Continue"
        font.family: AgentChatPalette.family
        font.pixelSize: QmScale.sp(11)
        font.weight: Font.DemiBold
        color: AgentChatPalette.accent
        TapHandler { onTapped: part.row.screen.continueTurn() }
    }
}

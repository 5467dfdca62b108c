import QtQuick
import Quillmere

// The request to sign in again.
Rectangle {
    id: part
    required property AgentThreadRow row
    objectName: "sign_in_again"
    implicitHeight: signInText.implicitHeight + 24
    radius: 12
    color: AgentChatPalette.surface
    border.width: 1
    border.color: AppTheme.dividerColor
    Text {
        id: signInText
        x: 12; y: 12
        width: parent.width - 24
        text: part.row.rowData.message || "Please sign in again to carry on."
        wrapMode: Text.Wrap
        font.family: AgentChatPalette.family
        font.pixelSize: QmScale.sp(12)
        color: AgentChatPalette.darkText
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// When an approval was asked: the short time, with the exact time on hover. Without a
// time it takes no space.
Text {
    id: stamp
    property var time: null
    objectName: "approval_timestamp"
    text: ApprovalTimeText.relativeShort(time)
    visible: text !== ""
    width: visible ? implicitWidth : 0
    height: visible ? implicitHeight : 0
    font.family: AgentChatPalette.family
    font.pixelSize: QmScale.sp(10)
    font.weight: Font.Medium
    font.letterSpacing: 0.1
    color: AgentChatPalette.withAlpha(AgentChatPalette.muted, 0.75)
    ToolTip.visible: visible && hover.hovered
    ToolTip.text: ApprovalTimeText.exact(time)
    HoverHandler { id: hover }
}

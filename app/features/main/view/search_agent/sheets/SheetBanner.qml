import QtQuick
import Quillmere

// A tinted information note of the chat's review sheets.
Rectangle {
    id: banner
    property string text
    objectName: "sheet_banner"
    implicitHeight: bannerText.implicitHeight + 20
    radius: 10
    color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.09)
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.22)
    QmFaIcon {
        objectName: "sheet_banner_icon"
        x: 10; y: 11
        text: "\uf05a"
        size: 13
        color: AgentChatPalette.accent
    }
    Text {
        id: bannerText
        objectName: "sheet_banner_text"
        x: 32; y: 10
        width: banner.width - 42
        text: banner.text
        wrapMode: Text.Wrap
        font.family: AgentChatPalette.family
        font.pixelSize: QmScale.sp(11.5)
        lineHeight: 1.4
        color: AgentChatPalette.muted
    }
}

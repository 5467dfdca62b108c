import QtQuick
import Quillmere

// A search the person asked for, shown as its words in a bubble.
Rectangle {
    id: part
    required property AgentThreadRow row
    objectName: "query_bubble"
    implicitHeight: Math.min(queryText.implicitHeight + 24, QmScale.w(72))
    radius: QmScale.w(14)
    color: AgentChatPalette.surface
    border.width: 1
    border.color: AppTheme.dividerColor
    clip: true
    QmFaIcon {
        x: 12; y: 12
        text: "\uf002"; size: 13
        color: AgentChatPalette.accent
    }
    Text {
        id: queryText
        objectName: "query_text"
        x: 34; y: 12
        width: parent.width - 46
        text: part.row.rowData.text || ""
        font.family: AgentChatPalette.family
        font.pixelSize: QmScale.sp(13)
        color: AgentChatPalette.darkText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
    }
    TapHandler { onLongPressed: part.row.screen.copyText(part.row.rowData.text) }
}

import QtQuick
import QtQuick.Layouts
import Quillmere

// An answer's footer: when it was sent and its copy action.
RowLayout {
    id: part
    required property AgentThreadRow row
    objectName: "answer_footer"
    implicitHeight: 20
    ChatTimestamp {
        visible: part.row.rowData.sentAt !== undefined && part.row.rowData.sentAt !== null
        sentAt: part.row.rowData.sentAt
    }
    Item { Layout.fillWidth: true }
    Row {
        objectName: "answer_copy"
        spacing: 4
        QmFaIcon { text: "\uf0c5"; size: 11; color: AgentChatPalette.caption }
        Text {
            text: "Copy"
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(11)
            color: AgentChatPalette.caption
        }
        TapHandler { onTapped: part.row.screen.copyText(part.row.rowData.copyText) }
    }
}

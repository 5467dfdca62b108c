import QtQuick
import QtQuick.Layouts
import Quillmere

// The full card of a post draft or a video script in the turn that holds it: a header
// with the kind and (for a draft) the platforms it goes to, the text as the agent wrote
// it, selectable, and Copy. The turns that mention it earlier show its one-line stub.
Rectangle {
    id: card
    property AgentChatScreen screen
    property var item: ({})
    // "postDraft" or "script".
    property string kind: "postDraft"
    readonly property bool draft: kind === "postDraft"
    readonly property string body: draft ? (item.caption || "") : (item.script || "")

    objectName: draft ? "post_draft_card" : "script_card"
    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: AgentChatPalette.surface
    border.width: 1
    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35)

    ColumnLayout {
        id: column
        x: 14; y: 14
        width: parent.width - 28
        spacing: 8
        RowLayout {
            spacing: 8
            QmFaIcon { text: card.draft ? "\uf1ea" : "\uf03d"; size: 13; color: AgentChatPalette.accent }
            Text {
                objectName: "result_card_title"
                Layout.fillWidth: true
                text: card.draft ? "Post draft" : ((card.item.title || "") !== "" ? card.item.title : "Video script")
                elide: Text.ElideRight
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(13)
                font.weight: Font.DemiBold
                color: AgentChatPalette.darkText
            }
            Text {
                objectName: "result_card_platforms"
                visible: card.draft && text !== ""
                text: card.item.platformLabel || ""
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(11)
                color: AgentChatPalette.muted
            }
        }
        TextEdit {
            objectName: "result_card_text"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: card.body
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(12.5)
            color: AgentChatPalette.darkText
            selectionColor: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.3)
        }
        Text {
            visible: !card.draft && (card.item.note || "") !== ""
            Layout.fillWidth: true
            text: card.item.note || ""
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(11)
            color: AgentChatPalette.muted
        }
        Row {
            objectName: "result_card_copy"
            Layout.alignment: Qt.AlignRight
            spacing: 4
            QmFaIcon { text: "\uf0c5"; size: 11; color: AgentChatPalette.caption }
            Text {
                text: "Copy"
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(11)
                color: AgentChatPalette.caption
            }
            TapHandler { onTapped: card.screen.copyText(card.body) }
        }
    }
}

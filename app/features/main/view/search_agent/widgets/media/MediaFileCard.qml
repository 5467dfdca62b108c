import QtQuick
import QtQuick.Controls
import Quillmere

// A media item of another kind than a picture, a song or a video: a quiet row with its
// title (else "Generated media"). When its prompt is known and a chat is given, "Try
// again" opens the prompt sheet, and the reviewed prompt is sent to the agent again.
Item {
    id: card
    property var attachment: ({})
    property var chat: null
    readonly property string titleText: (attachment.title || "").trim()
    readonly property string prompt: attachment.context && typeof attachment.context.prompt === "string"
                                     ? attachment.context.prompt.trim() : ""
    readonly property bool canRetry: chat !== null && prompt.length > 0
    objectName: "mediaFileCard"
    implicitWidth: QmScale.w(300)
    implicitHeight: row.height + 2 * QmScale.w(4)

    MediaRegenerateSheet { id: sheet; owner: card }

    Rectangle {
        id: row
        y: QmScale.w(4)
        width: Math.min(card.width, QmScale.w(300))
        height: QmScale.w(48)
        radius: QmScale.w(12)
        color: QmTone.fieldFill
        border.width: 1
        border.color: Qt.rgba(0.545, 0.361, 0.965, 0.3)
        Row {
            x: QmScale.w(12)
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 2 * QmScale.w(12)
            spacing: QmScale.w(8)
            QmFaIcon { text: "\uf0c6"; size: QmScale.sp(13); color: QmTone.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "media_file_title"
                width: parent.width - QmScale.w(22) - (retry.visible ? retry.width + QmScale.w(8) : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: card.titleText.length > 0 ? card.titleText : "Generated media"
                elide: Text.ElideRight
                maximumLineCount: 1
                color: QmTone.cardText
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
            QmCardButton {
                id: retry
                objectName: "media_file_retry"
                visible: card.canRetry
                anchors.verticalCenter: parent.verticalCenter
                link: true
                label: "Try again"
                icon: "\uf2f1"
                action: function() {
                    sheet.open(card.prompt, card.attachment.type || "", text => card.chat.resendPrompt(text))
                }
            }
        }
    }
}

import QtQuick
import Quillmere

// A media item the agent made, by its kind: a picture, a video's cover or a card
// naming the song or file.
Item {
    id: card
    property var media: ({})
    readonly property string kind: media.kind || ""
    objectName: "media_card_" + kind
    implicitHeight: kind === "image" ? picture.height : box.height

    Image {
        id: picture
        objectName: "media_image"
        visible: card.kind === "image"
        width: Math.min(card.width, 420)
        height: visible ? (status === Image.Ready && implicitWidth > 0 ? width * implicitHeight / implicitWidth : 240) : 0
        source: card.kind === "image" ? (card.media.url || "") : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }
    Rectangle {
        id: box
        visible: card.kind !== "image"
        width: Math.min(card.width, 420)
        height: visible ? 56 : 0
        radius: 12
        color: AgentChatPalette.surface
        border.width: 1
        border.color: AppTheme.dividerColor
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            QmFaIcon {
                text: card.kind === "music" ? "\uf001" : card.kind === "video" ? "\uf008" : "\uf0c6"
                color: AgentChatPalette.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "media_title"
                text: card.media.title || (card.kind === "music" ? "Generated Music" : card.kind === "video" ? "Generated Video" : "Generated Media")
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(13)
                color: AgentChatPalette.darkText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}

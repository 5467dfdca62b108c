import QtQuick
import Quillmere

// One media item of an agent turn, drawn by the card its state and type call for:
// the expired notice, a picture with its takes or without, the song card, a delivered
// render, a video on a computer, the chat video card, or the row of any other kind.
// The card is made again only when the kind of card changes; a changed item reaches
// the card in place.
Item {
    id: bubble
    property var media: ({})
    property var chat: null
    readonly property var attachment: MediaBubbles.attachmentOf(media)
    readonly property string card: MediaBubbles.cardFor(attachment)
    // The cards that work with the chat controller.
    readonly property bool takesChat: card === "agentImage" || card === "music" || card === "other"

    objectName: "media_bubble_" + card
    implicitHeight: loader.implicitHeight

    function choose() {
        if (card === "agentImage")
            loader.setSource("../images/AgentImageCard.qml", { attachment: bubble.attachment, chat: bubble.chat })
        else if (card === "image")
            loader.setSource("../images/PlainImageBubble.qml", { attachment: bubble.attachment })
        else if (card === "deliveredVideo")
            loader.setSource("../video/AgentDeliveredVideo.qml", { attachment: bubble.attachment, projectId: MediaBubbles.deliveredProject(bubble.attachment) })
        else if (card === "localVideo")
            loader.setSource("../video/LocalVideoCard.qml", { attachment: bubble.attachment })
        else if (card === "expired")
            loader.setSource("ExpiredMediaCard.qml", { attachment: bubble.attachment })
        else if (card === "chatVideo")
            loader.setSource("../video/ChatVideoPlayer.qml", { attachment: bubble.attachment })
        else if (card === "music")
            loader.setSource("AgentMusicCard.qml", { attachment: bubble.attachment, chat: bubble.chat })
        else
            loader.setSource("MediaFileCard.qml", { attachment: bubble.attachment, chat: bubble.chat })
    }
    onCardChanged: choose()
    Component.onCompleted: choose()

    Loader {
        id: loader
        width: parent.width
    }
    Binding { target: loader.item; property: "attachment"; value: bubble.attachment; when: loader.item !== null }
    Binding { target: loader.item; property: "chat"; value: bubble.chat; when: loader.item !== null && bubble.takesChat }
}

import QtQuick
import Quillmere

// One media item of an agent turn, drawn by the card its state and type call for:
// the expired notice, a picture without takes, a delivered render, a video on a
// computer, the chat video card, or the media card of the other kinds.
// The card is made again only when the kind of card changes; a changed item reaches
// the card in place.
Item {
    id: bubble
    property var media: ({})
    property var chat: null
    readonly property var attachment: MediaBubbles.attachmentOf(media)
    readonly property string card: MediaBubbles.cardFor(attachment)
    // Whether the loaded card is one that takes the item record (else the row's media).
    property bool loadedOwn: false

    objectName: "media_bubble_" + card
    implicitHeight: loader.implicitHeight

    function choose() {
        loadedOwn = card !== "music" && card !== "other"
        if (card === "agentImage")
            loader.setSource("AgentImageCard.qml", { attachment: bubble.attachment, chat: bubble.chat })
        else if (card === "image")
            loader.setSource("PlainImageBubble.qml", { attachment: bubble.attachment })
        else if (card === "deliveredVideo")
            loader.setSource("AgentDeliveredVideo.qml", { attachment: bubble.attachment, projectId: MediaBubbles.deliveredProject(bubble.attachment) })
        else if (card === "localVideo")
            loader.setSource("LocalVideoCard.qml", { attachment: bubble.attachment })
        else if (card === "expired")
            loader.setSource("ExpiredMediaCard.qml", { attachment: bubble.attachment })
        else if (card === "chatVideo")
            loader.setSource("ChatVideoPlayer.qml", { attachment: bubble.attachment })
        else
            loader.setSource("../cards/AgentMediaCard.qml", { media: bubble.media, chat: bubble.chat })
    }
    onCardChanged: choose()
    Component.onCompleted: choose()

    Loader {
        id: loader
        width: parent.width
    }
    Binding { target: loader.item; property: "attachment"; value: bubble.attachment; when: loader.item !== null && bubble.loadedOwn }
    Binding { target: loader.item; property: "media"; value: bubble.media; when: loader.item !== null && !bubble.loadedOwn }
    Binding { target: loader.item; property: "chat"; value: bubble.chat; when: loader.item !== null && (!bubble.loadedOwn || bubble.card === "agentImage") }
}

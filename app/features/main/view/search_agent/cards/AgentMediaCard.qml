import QtQuick
import QtQuick.Controls
import Quillmere

// A media item the agent made, by its kind: a picture, a video's cover or a card
// naming the song or file. Below it the card's actions: a picture with a take context
// makes another take of its prompt (the newest take is the one shown); a song the
// studio made gets another take (the card says so while it is being made); any other
// item sends its prompt again once the person has reviewed it. What did not work is
// said under the card.
Item {
    id: card
    property var media: ({})
    property var chat: null
    readonly property string kind: media.kind || ""
    readonly property var context: media.context || ({})
    readonly property bool hasContext: Object.keys(context).length > 0
    readonly property var takes: context.takes && typeof context.takes.length === "number" ? context.takes : []
    readonly property string shownUrl: {
        const index = Math.floor(Number(context.takeIndex))
        if (takes.length > 0 && index >= 0 && index < takes.length && typeof takes[index] === "string")
            return takes[index]
        return media.url || ""
    }
    readonly property bool canTakeImage: chat !== null && kind === "image" && hasContext
    readonly property bool canTakeSong: chat !== null && kind === "music" && chat.songIdsOf(context).length > 0
    readonly property bool takingSong: chat !== null && chat.musicTakesAdded.indexOf(media.url || "") >= 0
    property bool editing: false
    property bool busy: false
    property string failure: ""
    objectName: "media_card_" + kind
    implicitHeight: column.height

    function regenerate(prompt) {
        const text = prompt.trim()
        if (text.length === 0 || !chat)
            return
        card.failure = ""
        card.editing = false
        if (card.canTakeImage) {
            card.busy = true
            chat.newImageTake(media.url || "", context, text, context.aspectRatio || "1:1",
                              context.references && typeof context.references.length === "number"
                              ? context.references : [])
        } else {
            chat.resendPrompt(text)
        }
    }

    Connections {
        target: card.chat
        ignoreUnknownSignals: true
        function onMediaTakeFailed(url, message) {
            if (url === (card.media.url || "")) {
                card.busy = false
                card.failure = message
            }
        }
    }
    onContextChanged: busy = false

    Column {
        id: column
        width: parent.width
        spacing: 6

        Image {
            id: picture
            objectName: "media_image"
            visible: card.kind === "image"
            width: Math.min(card.width, 420)
            height: visible ? (status === Image.Ready && implicitWidth > 0 ? width * implicitHeight / implicitWidth : 240) : 0
            source: card.kind === "image" ? card.shownUrl : ""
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

        // The actions.
        Row {
            visible: card.chat !== null && !card.editing
            spacing: 14
            Text {
                objectName: "media_take_count"
                visible: card.takes.length > 1
                text: "Take " + (Math.floor(Number(card.context.takeIndex)) + 1) + " of " + card.takes.length
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(11)
                color: AgentChatPalette.muted
            }
            Text {
                objectName: "media_regenerate"
                visible: card.kind !== "music" && !card.busy
                text: "\u21bb Regenerate"
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(12)
                color: AgentChatPalette.accent
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        promptField.text = card.context.prompt || ""
                        card.editing = true
                        promptField.forceActiveFocus()
                    }
                }
            }
            Text {
                objectName: "media_new_take"
                visible: card.canTakeSong && !card.takingSong
                text: "\u21bb New take"
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(12)
                color: AgentChatPalette.accent
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        card.failure = ""
                        card.chat.newMusicTake(card.media.url || "", card.context, "", "", card.media.title || "")
                    }
                }
            }
            Text {
                objectName: "media_take_busy"
                visible: card.takingSong || card.busy
                text: "Making a new take\u2026"
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(12)
                color: AgentChatPalette.muted
            }
        }

        // The prompt, reviewed before it is generated again.
        Row {
            visible: card.editing
            spacing: 8
            TextField {
                id: promptField
                objectName: "media_prompt"
                width: Math.min(card.width, 420) - 150
                placeholderText: "Describe what you want\u2026"
                font.family: AgentChatPalette.family
                font.pixelSize: AgentChatPalette.sp(12)
                onAccepted: card.regenerate(text)
            }
            Button {
                objectName: "media_generate"
                text: "Generate"
                enabled: promptField.text.trim().length > 0
                onClicked: card.regenerate(promptField.text)
            }
            Button {
                objectName: "media_cancel"
                text: "Cancel"
                flat: true
                onClicked: card.editing = false
            }
        }

        Text {
            objectName: "media_take_failure"
            visible: card.failure.length > 0
            width: Math.min(card.width, 420)
            text: card.failure
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(11)
            color: "#C0392B"
        }
    }
}

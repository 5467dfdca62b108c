import QtQuick
import QtQuick.Controls
import Quillmere

// One row of the chat screen's list, as SchatScreenState.rows names it: a message, the
// typing tile, the start prompt, the other avatar's introduction or the paging spinner.
Item {
    id: rowItem
    property var row: ({})
    property var otherAvatar: ({})
    signal reply(string messageId)
    signal jump(string messageId)
    signal openAttachment(string url)
    signal openResult(var result)

    readonly property string kind: row.kind || ""
    implicitHeight: kind === "message" ? tile.implicitHeight
                  : kind === "typing" ? typingTile.height
                  : kind === "prompt" ? prompt.height
                  : kind === "intro" ? intro.height
                  : kind === "spinner" ? 56 : 0
    height: implicitHeight

    ChatMessageTile {
        id: tile
        visible: rowItem.kind === "message"
        // Sized by the row itself, never by whether the page is shown: tiles built while
        // the opening view still covers the list keep their heights when it goes.
        row: rowItem.kind === "message" ? rowItem.row : ({})
        listWidth: rowItem.width
        onReply: messageId => rowItem.reply(messageId)
        onJump: messageId => rowItem.jump(messageId)
        onOpenAttachment: url => rowItem.openAttachment(url)
        onOpenResult: result => rowItem.openResult(result)
    }
    ChatTypingTile {
        id: typingTile
        visible: rowItem.kind === "typing"
        width: rowItem.width
        senderColumn: rowItem.row.senderColumn === true
    }
    ChatAvatarStartPrompt {
        id: prompt
        visible: rowItem.kind === "prompt"
        width: rowItem.width
        avatar: rowItem.otherAvatar
    }
    ChatAvatarIntroTile {
        id: intro
        visible: rowItem.kind === "intro"
        width: rowItem.width
        avatar: rowItem.otherAvatar
    }
    Item {
        objectName: "chatPagingSpinner"
        visible: rowItem.kind === "spinner"
        width: rowItem.width
        height: 56
        BusyIndicator {
            objectName: "chatPagingSpinnerRing"
            anchors.centerIn: parent
            width: 24
            height: 24
            running: parent.visible
            palette.dark: AppTheme.accentColor
            palette.text: AppTheme.accentColor
        }
    }
}

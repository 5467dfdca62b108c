import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One message the person sent: the attachments that went with it, the text bubble
// with its time, and under the latest typed message the Copy and Edit actions. A
// long press opens the same actions; Edit opens the sheet that sends the message
// again with new words.
Column {
    id: root
    property AgentChatScreen screen
    property var message: ({})
    readonly property var chat: screen ? screen.controller : null
    readonly property var attachments: message.attachments || []

    objectName: "user_message"
    spacing: 6

    Flow {
        objectName: "sent_attachments"
        visible: root.attachments.length > 0
        width: Math.min(parent.width, 620)
        anchors.right: parent.right
        layoutDirection: Qt.RightToLeft
        spacing: 6
        Repeater {
            model: root.attachments
            // Qt 6.4's qmllint flags ids read from inside a delegate's component.
            // qmllint disable unqualified
            delegate: Rectangle {
                id: tile
                required property var modelData
                readonly property bool single: root.attachments.length === 1
                readonly property string type: String(modelData.type || "").toLowerCase()
                // Only an address a card may load is loaded: a path of another computer is not.
                readonly property string address: MediaAddress.resolve(String(modelData.url || ""))
                readonly property string posterAddress: type === "video"
                    ? MediaAddress.resolve(String(modelData.thumbnail_url || modelData.thumbnailUrl || "")) : ""
                readonly property bool showsPoster: posterAddress !== "" && poster.status !== Image.Error
                readonly property bool showsPicture: type === "image" && address !== ""
                readonly property bool loading: (showsPoster && poster.status === Image.Loading)
                    || (showsPicture && picture.status === Image.Loading)
                objectName: "sent_attachment"
                width: single ? 264 : 168
                height: single ? 200 : 128
                radius: 10
                color: AppTheme.inputBackground
                border.width: 1
                border.color: AppTheme.dividerColor
                clip: true
                Accessible.role: Accessible.Graphic
                Accessible.name: type === "video" ? "Video attachment" : type === "image" ? "Picture attachment"
                    : "Attachment: " + (type !== "" ? type : "file")
                Image {
                    id: picture
                    anchors.fill: parent
                    visible: tile.showsPicture
                    source: tile.showsPicture ? tile.address : ""
                    sourceSize.width: MediaAddress.decodeWidth(Screen.devicePixelRatio, tile.width)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                Image {
                    id: poster
                    objectName: "sent_video_poster"
                    anchors.fill: parent
                    visible: tile.showsPoster && status === Image.Ready
                    source: tile.posterAddress
                    sourceSize.width: MediaAddress.decodeWidth(Screen.devicePixelRatio, tile.width)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                Rectangle {
                    objectName: "sent_video_play_badge"
                    visible: poster.visible
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    radius: 15
                    color: Qt.rgba(0, 0, 0, 0.42)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.38)
                    QmFaIcon {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: 1
                        text: "\uf04b"
                        size: 12
                        color: "white"
                    }
                }
                Loader {
                    objectName: "sent_attachment_loading"
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    active: tile.loading
                    sourceComponent: Component { CardSpinner {} }
                }
                // A picture whose address cannot load here: a picture icon struck through.
                Item {
                    objectName: "sent_attachment_unloadable"
                    visible: tile.type === "image" && tile.address === ""
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    QmFaIcon {
                        anchors.centerIn: parent
                        text: "\uf03e"
                        size: 20
                        color: AgentChatPalette.muted
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 30
                        height: 2
                        rotation: -45
                        color: AgentChatPalette.muted
                    }
                }
                Column {
                    objectName: "sent_attachment_label"
                    anchors.centerIn: parent
                    width: parent.width - 16
                    visible: (tile.type !== "image" && !tile.showsPoster) || picture.status === Image.Error
                    spacing: 4
                    QmFaIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: picture.status === Image.Error ? "\uf127"
                            : tile.type === "video" ? "\uf008"
                            : (tile.type === "audio" || tile.type === "music") ? "\uf001" : "\uf0c6"
                        color: AgentChatPalette.muted
                    }
                    Text {
                        objectName: "sent_attachment_label_text"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: picture.status === Image.Error ? "attachment expired" : tile.type.toUpperCase()
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 9
                        font.weight: Font.Bold
                        color: AgentChatPalette.muted
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    Rectangle {
        id: bubble
        objectName: "user_bubble"
        visible: !!root.message.hasBubble
        anchors.right: parent.right
        width: Math.min(620, Math.max(bubbleText.implicitWidth, stamp.implicitWidth) + 28)
        height: bubbleColumn.implicitHeight + 20
        color: AgentChatPalette.withAlpha(AgentChatPalette.accent, AgentChatPalette.light ? 0.12 : 0.18)
        border.width: 1
        border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35)
        radius: 16
        Rectangle {
            // The corner at the top right is sharper than the others.
            anchors.right: parent.right
            anchors.top: parent.top
            width: 16; height: 16
            color: "transparent"
        }
        Column {
            id: bubbleColumn
            x: 14; y: 10
            width: parent.width - 28
            spacing: 4
            TextEdit {
                id: bubbleText
                objectName: "user_bubble_text"
                width: Math.min(implicitWidth, 592)
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: root.message.text || ""
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                color: AgentChatPalette.darkText
            }
            ChatTimestamp {
                id: stamp
                anchors.right: parent.right
                sentAt: root.message.sentAt
            }
        }
        TapHandler { onLongPressed: actionsMenu.popup() }
    }

    Row {
        objectName: "user_message_actions"
        visible: !!root.message.showActions
        anchors.right: parent.right
        spacing: 14
        Row {
            objectName: "user_copy"
            spacing: 4
            QmFaIcon { text: "\uf0c5"; size: 10; color: AgentChatPalette.caption }
            Text { text: "Copy"; font.family: AgentChatPalette.family; font.pixelSize: QmScale.sp(11); color: AgentChatPalette.caption }
            TapHandler { onTapped: root.screen.copyText(root.message.text) }
        }
        Row {
            objectName: "user_edit"
            spacing: 4
            opacity: root.chat && root.chat.canStopTurn ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 200 } }
            QmFaIcon { text: "\uf304"; size: 10; color: AgentChatPalette.caption }
            Text { text: "Edit"; font.family: AgentChatPalette.family; font.pixelSize: QmScale.sp(11); color: AgentChatPalette.caption }
            TapHandler {
                enabled: !(root.chat && root.chat.canStopTurn)
                onTapped: editSheet.openFor(root.message)
            }
        }
    }

    Menu {
        id: actionsMenu
        MenuItem {
            text: "Edit message"
            enabled: !(root.chat && (root.chat.isStreaming || root.chat.isLoading))
            onTriggered: editSheet.openFor(root.message)
        }
        MenuItem {
            text: "Copy message"
            onTriggered: root.screen.copyText(root.message.content)
        }
    }

    Popup {
        id: editSheet
        objectName: "edit_message_sheet"
        property string messageId
        modal: true
        parent: Overlay.overlay
        width: Math.min(parent ? parent.width - 40 : 480, 560)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height - height - 20 : 0
        function openFor(message) {
            messageId = message.id
            editField.text = message.content
            open()
            editField.forceActiveFocus()
            editField.cursorPosition = editField.length
        }
        background: Rectangle { radius: 16; color: AppTheme.sheetBackground; border.color: AppTheme.dividerColor }
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            RowLayout {
                Text {
                    text: "Edit message"
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(15)
                    font.weight: Font.DemiBold
                    color: AgentChatPalette.darkText
                    Layout.fillWidth: true
                }
                QmFaIcon {
                    text: "\uf00d"; size: 14; color: AgentChatPalette.muted
                    MouseArea { anchors.fill: parent; onClicked: editSheet.close() }
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(editField.implicitHeight, 180)
                TextArea {
                    id: editField
                    objectName: "edit_message_field"
                    placeholderText: "Edit your message..."
                    wrapMode: TextEdit.Wrap
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(14)
                    color: AgentChatPalette.darkText
                }
            }
            Button {
                objectName: "edit_message_send"
                text: "Send"
                Layout.alignment: Qt.AlignRight
                onClicked: {
                    const text = editField.text.trim()
                    editSheet.close()
                    if (text !== "")
                        root.screen.editAndResend(editSheet.messageId, text)
                }
            }
        }
    }
}

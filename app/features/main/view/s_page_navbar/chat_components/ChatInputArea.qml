pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillmere

// The message input at the bottom of the chat screen: the dictation bar, the reply
// bar, the strip of staged attachments, then the field with the attachment button
// (avatar chats), the microphone and the send button. It hands the typed text and the
// staged attachments over with send; it sends nothing itself.
Item {
    id: input
    objectName: "chatInputArea"

    property SchatBotController controller: null
    property bool isSending: false
    property bool isAvatarChat: false
    property var replyingTo: ({})
    signal send(string text, var attachments)
    signal sendingChanged(bool sending)
    signal cancelReply()
    signal notice(string message, int durationMs, bool floating)

    readonly property real control: 40
    readonly property color accent: AppTheme.accentColor
    readonly property color accentDeep: Qt.rgba(accent.r * 0.73, accent.g * 0.73, accent.b * 0.73, 1)
    // The disabled send button's faint fill.
    readonly property color inertFill: input.light ? Qt.rgba(0, 0, 0, 0.05) : Qt.rgba(1, 1, 1, 0.05)
    readonly property bool light: AppTheme.isLightMode
    readonly property alias state: inputState
    readonly property alias field: field

    implicitHeight: stack.implicitHeight + 12

    ChatInputState {
        id: inputState
        controller: input.controller
        isSending: input.isSending
        isAvatarChat: input.isAvatarChat
        onSendRequested: (text, attachments) => input.send(text, attachments)
        onSendingChanged: sending => input.sendingChanged(sending)
        onNotice: (message, durationMs, floating) => input.notice(message, durationMs, floating)
    }
    Connections {
        target: input.controller
        function onInputFocusRequested() { field.forceActiveFocus() }
    }

    Column {
        id: stack
        width: Math.min(760, parent.width - 16)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        spacing: 6

        DictationListeningBar {
            width: parent.width
            toggle: inputState.dictation
        }

        Rectangle {
            id: replyBar
            objectName: "chatReplyBar"
            visible: input.replyingTo && input.replyingTo.label !== undefined
            width: parent.width
            height: visible ? replyColumn.implicitHeight + 12 : 0
            radius: 10
            color: Qt.rgba(input.accent.r, input.accent.g, input.accent.b, 0.12)
            Rectangle {
                width: 3
                height: parent.height
                radius: 1.5
                color: input.accent
            }
            Column {
                id: replyColumn
                x: 12
                y: 6
                width: parent.width - 48
                Text {
                    objectName: "chatReplyLabel"
                    width: parent.width
                    text: input.replyingTo ? (input.replyingTo.label || "") : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: input.accent
                }
                Text {
                    objectName: "chatReplyPreview"
                    width: parent.width
                    visible: text !== ""
                    text: input.replyingTo ? (input.replyingTo.preview || "") : ""
                    // The replied message's own line breaks too: one line, the rest cut off.
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.textSecondary
                }
            }
            QmIcon {
                objectName: "chatReplyClose"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                color: AppTheme.textSecondary
                markup: ChatIcons.close
                QmTapArea {
                    objectName: "chatReplyCloseTap"
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    ringRadius: 15
                    name: "Cancel reply"
                    onTapped: input.cancelReply()
                }
            }
        }

        ListView {
            id: strip
            objectName: "chatStagedStrip"
            visible: inputState.staged.length > 0
            width: parent.width
            height: visible ? 72 : 0
            orientation: ListView.Horizontal
            spacing: 8
            model: inputState.staged
            delegate: Rectangle {
                id: stagedTile
                required property var modelData
                required property int index
                width: 64
                height: 64
                y: 4
                radius: 10
                color: AppTheme.cardColor
                border.color: AppTheme.dividerColor
                clip: true
                Image {
                    id: stagedImage
                    anchors.fill: parent
                    visible: stagedTile.modelData.kind === "image" && status === Image.Ready
                    source: stagedTile.modelData.kind === "image" ? stagedTile.modelData.url : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                QmIcon {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: stagedTile.modelData.kind === "image" ? 0 : -8
                    visible: !stagedImage.visible
                    size: 22
                    color: AppTheme.textSecondary
                    markup: stagedTile.modelData.kind === "video" ? ChatIcons.video
                          : stagedTile.modelData.kind === "audio" ? ChatIcons.audio : ChatIcons.image
                }
                Text {
                    visible: stagedTile.modelData.kind !== "image"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    x: 4
                    width: parent.width - 8
                    text: stagedTile.modelData.name
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    color: AppTheme.textSecondary
                }
                Rectangle {
                    objectName: "chatStagedRemove"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 3
                    width: 18
                    height: 18
                    radius: 9
                    color: Qt.rgba(0, 0, 0, 0.6)
                    QmIcon {
                        anchors.centerIn: parent
                        size: 10
                        color: "white"
                        markup: ChatIcons.close
                    }
                    QmTapArea {
                        anchors.fill: parent
                        anchors.margins: -3
                        ringRadius: width / 2
                        name: "Remove " + (stagedTile.modelData.name || "the attachment")
                        onTapped: inputState.removeAttachment(stagedTile.index)
                    }
                }
            }
        }

        Rectangle {
            id: rowBox
            width: parent.width
            height: Math.max(input.control, field.implicitHeight) + 12
            radius: 24
            color: AppTheme.inputBackground
            border.color: AppTheme.dividerColor

            Item {
                id: attach
                objectName: "chatAttachButton"
                x: 6
                width: input.isAvatarChat ? input.control : 4
                height: input.control
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                visible: input.isAvatarChat
                QmIcon {
                    anchors.centerIn: parent
                    visible: !inputState.isUploading
                    size: 22
                    color: AppTheme.textPrimary
                    markup: ChatIcons.plus
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    running: inputState.isUploading
                    visible: running
                }
                Rectangle {
                    objectName: "chatAttachBadge"
                    visible: inputState.staged.length > 0
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: 16
                    height: 16
                    radius: 8
                    color: input.accent
                    Text {
                        anchors.centerIn: parent
                        text: inputState.staged.length
                        color: "white"
                        font.pixelSize: 10
                        font.bold: true
                    }
                }
                QmTapArea {
                    objectName: "chatAttachTap"
                    anchors.fill: parent
                    ringRadius: width / 2
                    enabled: !inputState.isUploading
                    name: "Add an attachment"
                    onTapped: inputState.pickAttachments()
                }
            }

            ScrollView {
                id: fieldScroll
                anchors.left: attach.right
                anchors.leftMargin: 6
                anchors.right: mic.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                height: Math.min(field.implicitHeight, field.font.pixelSize * 1.4 * 5 + 12)
                TextArea {
                    id: field
                    objectName: "chatInputField"
                    placeholderText: "Message"
                    wrapMode: TextEdit.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    color: AppTheme.textPrimary
                    placeholderTextColor: AppTheme.textHint
                    background: null
                    text: input.controller ? input.controller.messageText : ""
                    // Tab moves on to the controls after the field (Shift+Tab back) rather than
                    // typing a tab: Enter already writes a line break, so the keys would
                    // otherwise never leave the field for the send button.
                    Keys.onPressed: (event) => {
                        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
                            return
                        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                        const next = field.nextItemInFocusChain(forward)
                        if (next && next !== field)
                            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                        event.accepted = true
                    }
                    onTextChanged: {
                        if (input.controller && input.controller.messageText !== text)
                            input.controller.messageText = text
                    }
                }
            }

            DictationMicButton {
                id: mic
                anchors.right: sendButton.left
                anchors.rightMargin: 6
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                size: input.control
                toggle: inputState.dictation
            }

            Rectangle {
                id: sendButton
                objectName: "chatSendButton"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                width: input.control
                height: input.control
                radius: width / 2
                enabled: inputState.canSend
                color: enabled ? "transparent" : input.inertFill
                // Enabled: a soft accent glow a little below the button, rings fading outwards.
                Repeater {
                    model: sendButton.enabled ? 4 : 0
                    Rectangle {
                        required property int index
                        z: -1
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: 4
                        width: sendButton.width + 3 * (index + 1)
                        height: width
                        radius: width / 2
                        color: Qt.rgba(input.accent.r, input.accent.g, input.accent.b, 0.32 / (index + 2))
                    }
                }
                // And a fill from the accent to its deeper shade, top left to bottom right.
                Shape {
                    objectName: "chatSendFill"
                    visible: sendButton.enabled
                    anchors.fill: parent
                    ShapePath {
                        strokeWidth: -1
                        fillGradient: LinearGradient {
                            x1: 0; y1: 0
                            x2: sendButton.width; y2: sendButton.height
                            GradientStop { position: 0; color: input.accent }
                            GradientStop { position: 1; color: input.accentDeep }
                        }
                        PathAngleArc {
                            centerX: sendButton.width / 2; centerY: sendButton.height / 2
                            radiusX: sendButton.width / 2; radiusY: sendButton.height / 2
                            startAngle: 0; sweepAngle: 360
                        }
                    }
                }
                QmIcon {
                    anchors.centerIn: parent
                    size: 20
                    color: sendButton.enabled ? "white" : "#9E9E9E"
                    markup: ChatIcons.send
                }
                QmTapArea {
                    objectName: "chatSendTap"
                    anchors.fill: parent
                    ringRadius: width / 2
                    enabled: sendButton.enabled
                    name: "Send"
                    onTapped: inputState.submit()
                }
            }
        }
    }
}

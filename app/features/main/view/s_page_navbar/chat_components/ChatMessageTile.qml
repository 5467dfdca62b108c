pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One message of the chat screen's list, drawn from the row the screen's state works
// out (SchatScreenState.rows): a bubble on its side with the quote, attachments, text
// and, in an avatar chat, the time with its read tick; avatar results as cards; and
// nothing for an options message. Swiping right starts a reply; a tap on the quote
// jumps to the quoted message.
Item {
    id: tile
    objectName: "chatMessageTile"

    property var row: ({})
    property real listWidth: 400
    signal reply(string messageId)
    signal jump(string messageId)
    signal openAttachment(string url)
    signal openResult(var result)

    readonly property bool mine: tile.row.mine === true
    readonly property bool avatarChat: tile.row.isAvatarChat === true
    readonly property bool isBubble: tile.row.tile === "bubble"
    readonly property real maxBubble: listWidth * (avatarChat ? 0.78 : 0.72)
    readonly property real topGap: tile.row.isFirstInRun ? 20 : 4
    readonly property string fontFamily: "Inter"
    // The meta room: 128 wide for own messages (time and tick), 96 for the other side's.
    readonly property int metaRoomWidth: tile.mine ? 128 : 96

    width: listWidth
    implicitHeight: tile.row.tile === "none" ? 0
                  : (tile.row.tile === "avatarResults" ? (results.implicitHeight > 0 ? results.implicitHeight + 12 : 0)
                                                  : content.height + topGap + dayPill.height)

    Rectangle {
        id: dayPill
        objectName: "chatDayLabel"
        visible: (tile.row.dayLabel || "") !== ""
        height: (tile.row.dayLabel || "") !== "" ? 30 : 0
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: dayText.implicitWidth + 22
        color: "transparent"
        SoftShadow {
            visible: ChatPalette.hasLift
            anchors.fill: dayBox
            radius: dayBox.radius
            offsetY: ChatPalette.liftOffsetY
            blur: ChatPalette.liftBlur
            layers: 2
            color: ChatPalette.liftColor
        }
        Rectangle {
            id: dayBox
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: parent.width
            height: 20
            radius: 10
            color: ChatPalette.theirs
            Text {
                id: dayText
                objectName: "chatDayLabelText"
                anchors.centerIn: parent
                text: tile.row.dayLabel || ""
                font.family: tile.fontFamily
                font.pixelSize: 11
                font.bold: true
                color: ChatPalette.meta
            }
        }
    }

    AvatarResultsWidget {
        id: results
        visible: tile.row.tile === "avatarResults"
        x: 8
        y: 6
        width: tile.listWidth - 16
        results: tile.row.results || []
        header: tile.row.resultsHeader || ""
        onOpen: result => tile.openResult(result)
    }

    // The reply arrow behind a message being swiped to the right.
    QmIcon {
        id: replyArrow
        objectName: "chatReplyArrow"
        x: 14
        y: content.y + (content.height - height) / 2
        size: 20
        visible: tile.isBubble && content.swipeX > 0
        opacity: Math.min(1, content.swipeX / Math.max(1, tile.listWidth * 0.22))
        color: ChatPalette.quoteRail
        markup: ChatIcons.reply
    }

    Item {
        id: content
        visible: tile.isBubble
        y: dayPill.height + tile.topGap
        width: tile.listWidth
        height: tile.isBubble ? bubble.height : 0
        // How far the message is dragged to the right (0 at rest).
        property real swipeX: 0
        transform: Translate { x: content.swipeX }

        DragHandler {
            id: swipe
            objectName: "chatReplySwipe"
            enabled: tile.row.canReply === true
            target: null
            yAxis.enabled: false
            onActiveChanged: {
                if (active) {
                    springBack.stop()
                    return
                }
                // Let go past 22 % of the tile's width: a reply to this message. The
                // message is never removed; it springs back either way.
                if (content.swipeX > tile.listWidth * 0.22)
                    tile.reply(tile.row.id)
                springBack.restart()
            }
            onTranslationChanged: if (active) content.swipeX = Math.max(0, translation.x)
        }
        NumberAnimation {
            id: springBack
            target: content
            property: "swipeX"
            to: 0
            duration: 200
            easing.type: Easing.OutCubic
        }

        Rectangle {
            id: logo
            objectName: "chatSenderLogo"
            visible: tile.row.showLogo === true
            x: 8
            anchors.bottom: bubble.bottom
            width: 28
            height: 28
            radius: 14
            color: "transparent"
            border.color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.45)
            border.width: 1.5
            QmRoundImage {
                objectName: "chatSenderLogoPicture"
                anchors.fill: parent
                anchors.margins: 1.5
                source: QmAssets.logoPng
            }
        }

        // The glow of a message just jumped to.
        Rectangle {
            id: glow
            property real intensity: 0
            anchors.fill: bubble
            anchors.margins: -3 * intensity
            radius: 17 + 3 * intensity
            color: "transparent"
            border.width: 3 * intensity
            border.color: Qt.rgba(ChatPalette.quoteRail.r, ChatPalette.quoteRail.g, ChatPalette.quoteRail.b,
                                  0.55 * intensity)
        }
        SequentialAnimation {
            id: flashAnimation
            running: tile.row.isHighlighted === true
            NumberAnimation { target: glow; property: "intensity"; from: 0; to: 1; duration: 360 }
            NumberAnimation { target: glow; property: "intensity"; from: 1; to: 0; duration: 840 }
        }

        // The bubble's lift: black at 8 %, 1 down, blur 1, in light mode only.
        SoftShadow {
            id: lift
            objectName: "chatBubbleLift"
            visible: ChatPalette.hasLift
            anchors.fill: bubble
            radius: bubble.radius
            offsetY: ChatPalette.liftOffsetY
            blur: ChatPalette.liftBlur
            layers: 2
            color: ChatPalette.liftColor
        }

        Rectangle {
            id: bubble
            objectName: "chatBubble"
            readonly property real pad: (tile.row.attachments || []).length > 0 ? 3 : 0
            // Attachments are at most 220 wide, and never wider than the bubble can be:
            // they set the bubble's width, so they do not take it from the bubble.
            readonly property real attachmentRoom: Math.min(220, tile.maxBubble - 2 * 3)
            x: tile.mine ? tile.listWidth - 8 - width : (tile.row.senderColumn ? 8 + 28 + 6 : 8)
            width: Math.min(tile.maxBubble, Math.max(column.implicitWidth, metaRoom.reach,
                                                     tile.row.hasMeta === true ? metaRow.implicitWidth + 20 : 0)
                            + (pad > 0 ? 2 * pad : 20))
            height: column.implicitHeight + (pad > 0 ? 2 * pad : 10)
            radius: 17
            color: tile.mine ? ChatPalette.mine : ChatPalette.theirs

            // The small corner of a run's follow-up message, on its own side.
            Rectangle {
                visible: !tile.row.isFirstInRun
                width: 17
                height: 17
                color: bubble.color
                radius: 6
                x: tile.mine ? parent.width - width : 0
                y: 0
                Rectangle {
                    width: 11
                    height: 11
                    color: bubble.color
                    x: tile.mine ? 0 : 6
                    y: 6
                }
                Rectangle {
                    width: 17
                    height: 11
                    color: bubble.color
                    y: 6
                }
            }

            Column {
                id: column
                x: bubble.pad > 0 ? bubble.pad : 10
                y: bubble.pad > 0 ? bubble.pad : 5
                width: bubble.width - 2 * x
                spacing: 0
                // What the column holds keeps to the bubble's own side: own messages'
                // quote, pictures and text end at the right.
                function sideX(itemWidth) { return tile.mine ? column.width - itemWidth : 0 }

                Rectangle {
                    id: quote
                    objectName: "chatQuote"
                    visible: tile.row.hasQuote === true
                    x: column.sideX(width)
                    width: Math.min(parent.width, Math.max(quoteName.implicitWidth, quotePreview.implicitWidth) + 16)
                    height: tile.row.hasQuote === true ? quoteColumn.implicitHeight + 8 : 0
                    radius: 8
                    color: ChatPalette.quoteWash
                    Rectangle {
                        width: 3
                        height: parent.height
                        radius: 1.5
                        color: ChatPalette.quoteRail
                    }
                    Column {
                        id: quoteColumn
                        x: 10
                        y: 4
                        width: parent.width - 14
                        Text {
                            id: quoteName
                            visible: text !== ""
                            width: parent.width
                            text: tile.row.quoteName || ""
                            elide: Text.ElideRight
                            font.family: tile.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: ChatPalette.quoteRail
                        }
                        Text {
                            id: quotePreview
                            visible: text !== ""
                            width: parent.width
                            text: tile.row.quotePreview || ""
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font.family: tile.fontFamily
                            font.pixelSize: 12
                            color: ChatPalette.meta
                        }
                    }
                    // In an avatar chat the quote goes to the quoted message, for a screen
                    // reader and the keys as for a tap (the swipe to reply stays the bubble's).
                    Accessible.role: tile.avatarChat ? Accessible.Button : Accessible.StaticText
                    Accessible.name: tile.avatarChat ? "Go to the quoted message" : (tile.row.quotePreview || "")
                    Accessible.description: tile.avatarChat ? (tile.row.quotePreview || "") : ""
                    Accessible.focusable: tile.avatarChat
                    Accessible.onPressAction: if (tile.avatarChat) tile.jump(tile.row.replyToMessageId)
                    activeFocusOnTab: (tile.avatarChat && visible) || activeFocus
                    Keys.onSpacePressed: if (tile.avatarChat) tile.jump(tile.row.replyToMessageId)
                    Keys.onReturnPressed: if (tile.avatarChat) tile.jump(tile.row.replyToMessageId)
                    TapHandler {
                        enabled: tile.avatarChat
                        onTapped: tile.jump(tile.row.replyToMessageId)
                    }
                }
                Item { width: 1; height: tile.row.hasQuote === true ? 4 : 0 }

                Repeater {
                    model: tile.row.attachments || []
                    delegate: Column {
                        id: attachment
                        required property var modelData
                        x: column.sideX(width)
                        spacing: 0
                        // The picture with 12-unit corners, covering a box at most 220 wide
                        // and 260 tall; 220 by 140 with a spinner while it loads.
                        QmRoundImage {
                            id: preview
                            objectName: "chatImageAttachment"
                            visible: attachment.modelData.isImage && status !== Image.Error
                            radius: 12
                            width: bubble.attachmentRoom
                            height: status === Image.Ready
                                    ? Math.min(260, width * pictureSize.height / Math.max(1, pictureSize.width)) : 140
                            source: attachment.modelData.isImage ? attachment.modelData.url : ""
                            BusyIndicator {
                                anchors.centerIn: parent
                                width: 22
                                height: 22
                                running: preview.status === Image.Loading
                                visible: running
                            }
                        }
                        Rectangle {
                            objectName: "chatAttachmentRow"
                            visible: !attachment.modelData.isImage || preview.status === Image.Error
                            // As wide as the icon and the name, up to 220.
                            width: Math.min(bubble.attachmentRoom, 46 + attachmentName.implicitWidth)
                            height: !attachment.modelData.isImage || preview.status === Image.Error ? 44 : 0
                            radius: 10
                            color: Qt.rgba(ChatPalette.ink.r, ChatPalette.ink.g, ChatPalette.ink.b, 0.10)
                            QmIcon {
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                size: 18
                                color: ChatPalette.ink
                                markup: attachment.modelData.kind === "video" ? ChatIcons.video
                                      : attachment.modelData.kind === "audio" ? ChatIcons.audio : ChatIcons.document
                            }
                            Text {
                                id: attachmentName
                                x: 36
                                width: parent.width - 46
                                anchors.verticalCenter: parent.verticalCenter
                                text: attachment.modelData.name
                                elide: Text.ElideRight
                                font.family: tile.fontFamily
                                font.pixelSize: 13
                                color: ChatPalette.ink
                            }
                            Accessible.role: Accessible.Button
                            Accessible.name: "Open " + (attachment.modelData.name || "Attachment")
                            Accessible.focusable: visible
                            Accessible.onPressAction: tile.openAttachment(attachment.modelData.url)
                            activeFocusOnTab: visible || activeFocus
                            Keys.onSpacePressed: tile.openAttachment(attachment.modelData.url)
                            Keys.onReturnPressed: tile.openAttachment(attachment.modelData.url)
                            TapHandler {
                                onTapped: tile.openAttachment(attachment.modelData.url)
                            }
                        }
                        // 4 below each attachment; with a meta line only when text follows
                        // (an attachment alone sits right on the meta strip).
                        Item { width: 1; height: tile.row.hasMeta === true && tile.row.hasText !== true ? 0 : 4 }
                    }
                }

                Text {
                    id: body
                    objectName: "chatBubbleText"
                    // The natural width of the last line, where the meta room goes.
                    readonly property real lastLineWidth: lastLine.lastWidth
                    visible: tile.row.hasText === true
                    width: Math.min(implicitWidth, tile.maxBubble - 20)
                    // The text with the meta room at the end of its last line (or on a line
                    // of its own) is what keeps to the side.
                    x: column.sideX(Math.max(width, metaRoom.reach, tile.row.hasMeta === true && !metaRoom.fits
                                                                     ? tile.metaRoomWidth : 0))
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    lineHeight: tile.row.hasMeta ? 1.35 : 1.4
                    font.family: tile.fontFamily
                    font.pixelSize: 14
                    color: ChatPalette.ink
                    text: {
                        const parts = tile.row.segments || []
                        let out = ""
                        for (const part of parts) {
                            const escaped = part.text.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                                                     .replace(/>/g, "&gt;").replace(/\n/g, "<br>")
                            out += part.italic ? "<i>" + escaped + "</i>" : escaped
                        }
                        return out
                    }
                }
                // The text laid out again, unseen, to learn how long its last line runs (a
                // Text that reports its lines gives up its natural width).
                Text {
                    id: lastLine
                    visible: false
                    width: body.width
                    text: tile.row.hasMeta === true && tile.row.hasText === true ? body.text : ""
                    textFormat: body.textFormat
                    wrapMode: body.wrapMode
                    lineHeight: body.lineHeight
                    font: body.font
                    onLineLaidOut: function(line) { if (line.isLast) lastLine.lastWidth = line.implicitWidth }
                    property real lastWidth: 0
                }
                // The meta room. After a text it is an invisible box at the end of the
                // text's last line: it widens that line when it fits beside it, else it
                // takes a line of its own. Without text it is a strip of its own, 14 tall.
                Item {
                    id: metaRoom
                    objectName: "chatMetaRoom"
                    readonly property bool afterText: tile.row.hasText === true
                    readonly property bool fits: body.lastLineWidth + tile.metaRoomWidth <= tile.maxBubble - 20
                    // How wide the text's last line runs with the room at its end (a
                    // Column leaves out an item of no height, so the bubble reads it here).
                    readonly property real reach: tile.row.hasMeta === true && afterText && fits ? body.lastLineWidth + tile.metaRoomWidth : 0
                    visible: tile.row.hasMeta === true
                    x: column.sideX(width)
                    width: tile.metaRoomWidth
                    height: !afterText ? 14 : (fits ? 0 : body.height / Math.max(1, body.lineCount))
                }
            }

            Row {
                id: metaRow
                objectName: "chatMetaLine"
                visible: tile.row.hasMeta === true
                spacing: 3
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: bubble.pad > 0 ? bubble.pad + 7 : 10
                anchors.bottomMargin: bubble.pad > 0 ? bubble.pad + 2 : 5
                Text {
                    text: tile.row.metaTime || ""
                    font.family: tile.fontFamily
                    font.pixelSize: 11
                    color: ChatPalette.meta
                }
                QmIcon {
                    objectName: tile.row.read ? "chatReadTick" : "chatSentTick"
                    visible: tile.mine
                    size: 14
                    anchors.verticalCenter: parent.verticalCenter
                    color: tile.row.read ? ChatPalette.readTick : ChatPalette.meta
                    markup: tile.row.read ? ChatIcons.doubleTick : ChatIcons.tick
                }
            }
        }
    }
}

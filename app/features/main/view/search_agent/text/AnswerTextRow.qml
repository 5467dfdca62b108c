import QtQuick
import Quillmere

// The answer text of an assistant turn: the text without the follow-up question
// blocks the agent may append, rendered as markdown (selectable), and, once the turn
// is no longer live, a footer with the sent time and a "Copy" control. Copy hands
// the shown text to copyRequested (the thread's copy action); an empty text asks
// nothing.
Column {
    id: root

    // The turn's answer text; the time its message was sent (a date, milliseconds or
    // ISO-8601 text; may be absent); whether to show the footer; whether it streams.
    property string text
    property var sentAt
    property bool showFooter: false
    property bool live: false

    readonly property string shownText: AgentChatWords.stripQuestions(root.text)
    readonly property color captionColor: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"

    signal copyRequested(string text)

    spacing: 0

    AgentMarkdown {
        id: markdown
        objectName: "answer_markdown"
        width: root.width
        text: root.shownText
        live: root.live
        baseFont: Qt.font({ family: "Poppins", pixelSize: QmScale.sp(14), weight: Font.Normal })
        lineHeight: 1.5
    }

    Item {
        objectName: "answer_footer"
        visible: root.showFooter
        width: root.width
        height: visible ? footerRow.height + QmScale.h(6) : 0

        Item {
            id: footerRow
            y: QmScale.h(6)
            width: parent.width
            height: Math.max(time.implicitHeight, copy.implicitHeight)

            ChatTimestamp {
                id: time
                objectName: "answer_time"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.sentAt !== undefined && root.sentAt !== null && text.length > 0
                sentAt: root.sentAt
            }
            Row {
                id: copy
                objectName: "answer_copy"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    text: "\uf0c5"
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: QmScale.sp(11)
                    color: root.captionColor
                }
                Text {
                    objectName: "answer_copy_label"
                    text: "Copy"
                    font.family: "Poppins"
                    font.pixelSize: QmScale.sp(11)
                    color: root.captionColor
                }
                TapHandler {
                    onTapped: {
                        if (root.shownText.length > 0)
                            root.copyRequested(root.shownText);
                    }
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}

import QtQuick
import Quillmere

// The clock time a chat message was sent ("9:05 AM", "Mar 5, 9:05 AM") on one
// line in the message-time font. sentAt: a date, milliseconds or ISO-8601 text.
Text {
    id: root

    property var sentAt

    text: DisplayText.chatClockTime(root.sentAt)
    color: AppTheme.textHint
    font.family: AppTheme.timeFontFamily
    font.pixelSize: QmScale.sp(10)
    lineHeight: 1.2
    lineHeightMode: Text.ProportionalHeight
    maximumLineCount: 1
    wrapMode: Text.NoWrap
}

import QtQuick
import Quillmere

// One muted line where a group has nothing to show.
Text {
    leftPadding: 14
    topPadding: 10
    bottomPadding: 10
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: AppTheme.textHint
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
}

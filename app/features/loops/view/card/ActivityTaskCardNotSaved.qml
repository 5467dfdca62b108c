import QtQuick
import Quillmere

// The line under a card whose change the disk refused ("Not saved: the disk is full").
Text {
    objectName: "row_not_saved_words"
    property string words: ""
    text: words
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: AppTheme.dangerColor
    font.family: AppTheme.fontFamily
    font.pixelSize: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: words
}

import QtQuick
import Quillmere

// A quiet box of the run sheet: full width, padded 14 x 12, on the raised card colour,
// its text 14 px at line height 1.45, grey unless a colour is given.
Rectangle {
    id: quiet
    property string text: ""
    property color textColor: AppTheme.textSecondary
    property alias label: words

    implicitHeight: words.implicitHeight + 24
    radius: 12
    color: AppTheme.cardColorElevated

    Text {
        id: words
        objectName: quiet.objectName.length > 0 ? quiet.objectName + "_text" : "runSheetQuietText"
        x: 14
        y: 12
        width: quiet.width - 28
        text: quiet.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.45
        color: quiet.textColor
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
    }
}

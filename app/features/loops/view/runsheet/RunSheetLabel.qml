import QtQuick
import Quillmere

// A section label of the run sheet: 13 px, semi-bold, grey.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: AppTheme.textSecondary
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    font.weight: Font.DemiBold
}

import QtQuick
import Quillmere

// A small upper-case section label of the approval sheets.
Text {
    textFormat: Text.PlainText
    font.family: AppTheme.fontFamily
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.capitalization: Font.AllUppercase
    font.letterSpacing: 0.6
    color: AppTheme.textSecondary
}

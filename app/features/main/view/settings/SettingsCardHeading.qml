import QtQuick
import Quillmere

// The heading of a settings card, in small grey type.
Text {
    font.family: AppTheme.fontFamily
    font.pixelSize: 14
    font.weight: Font.Medium
    font.letterSpacing: 1.2
    color: AppTheme.textHint
}

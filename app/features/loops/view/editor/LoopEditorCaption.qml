import QtQuick
import Quillmere

// The caption above a group of the card editor ("When", "Repeat", …).
Text {
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    font.weight: Font.DemiBold
    color: AppTheme.textSecondary
}

import QtQuick
import Quillmere

// A field's label in the publish dialog.
Text {
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    font.weight: Font.DemiBold
    color: AppTheme.textPrimary
}

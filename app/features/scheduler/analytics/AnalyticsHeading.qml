import QtQuick
import Quillmere

// A section heading of the dashboard.
Text {
    property var tones: ({})
    font.family: AppTheme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    color: tones.muted || AppTheme.textSecondary
}

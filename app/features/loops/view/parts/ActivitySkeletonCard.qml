import QtQuick
import Quillmere

// Stand-in until the skeleton card lands.
Rectangle {
    implicitHeight: 84
    height: 84
    radius: 12
    color: AppTheme.cardColor
    border.color: AppTheme.cardBorderColor
}

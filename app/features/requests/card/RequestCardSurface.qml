import QtQuick
import Quillmere

// The raised surface of a framed request card: rounded 14, a faint border, a soft
// shadow under it and a faint gradient from top to bottom, each for light and dark.
Item {
    id: surface

    SoftShadow {
        objectName: "requestCardShadow"
        anchors.fill: parent
        radius: 14
        offsetY: 2
        blur: 10
        layers: 4
        color: AppTheme.isLightMode ? Qt.rgba(0.06, 0.09, 0.16, 0.10) : Qt.rgba(0, 0, 0, 0.36)
    }
    Rectangle {
        objectName: "requestCardFace"
        anchors.fill: parent
        radius: 14
        border.width: 1
        border.color: AppTheme.cardBorderColor
        gradient: Gradient {
            GradientStop {
                position: 0
                color: AppTheme.isLightMode ? Qt.lighter(AppTheme.cardColor, 1.0) : Qt.lighter(AppTheme.cardColor, 1.06)
            }
            GradientStop {
                position: 1
                color: AppTheme.isLightMode ? Qt.darker(AppTheme.cardColor, 1.015) : AppTheme.cardColor
            }
        }
    }
}

import QtQuick
import Quillmere

// The card that holds a sign-in form: rounded by 24, a one-pixel border and a soft
// shadow; nearly opaque white in light mode, the theme's card colour kept see-through
// in dark mode. Its children stand in a column with `spacing` around them.
Item {
    id: card
    objectName: "authSurfaceCard"
    default property alias content: column.data
    property real padding: QmScale.w(20)
    property real spacing: QmScale.h(14)

    implicitHeight: column.implicitHeight + 2 * padding

    SoftShadow {
        anchors.fill: parent
        radius: QmScale.r(24)
        color: AppTheme.isLightMode ? Qt.rgba(0.3, 0.2, 0.5, 0.12) : Qt.rgba(0, 0, 0, 0.35)
        offsetY: 8
        blur: 24
    }
    Rectangle {
        anchors.fill: parent
        radius: QmScale.r(24)
        color: AppTheme.isLightMode ? Qt.rgba(1, 1, 1, 0.94)
                                    : Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.55)
        border.width: 1
        border.color: AppTheme.cardBorderColor
    }
    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: card.spacing
    }
}

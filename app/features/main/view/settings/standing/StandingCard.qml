import QtQuick
import Quillmere

// A card of the standing page: the theme's card colour, a thin border, round corners,
// and its heading in small grey type above the rows (no heading: rows only).
Rectangle {
    id: card
    property string heading: ""
    default property alias content: rows.data
    implicitHeight: body.implicitHeight + 32
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor
    Column {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
        Text {
            objectName: "standingCardHeading"
            visible: card.heading.length > 0
            text: card.heading
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: 1.2
            color: AppTheme.textSecondary
        }
        Column { id: rows; width: parent.width; spacing: 10 }
    }
}

import QtQuick
import Quillmere

// One card of the account page: the theme's card colour, a thin border, round corners
// and its content in a padded column.
Rectangle {
    id: card
    default property alias content: body.data
    property int padding: 16
    implicitHeight: body.implicitHeight + 2 * padding
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor
    Column {
        id: body
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 12
    }
}

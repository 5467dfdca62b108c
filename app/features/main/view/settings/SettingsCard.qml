import QtQuick
import Quillmere

// One card of the settings page: a heading in small grey type over its rows.
Column {
    id: card
    property string heading: ""
    default property alias rows: rowsColumn.data
    spacing: 8

    SettingsCardHeading { leftPadding: 4; text: card.heading }
    Rectangle {
        width: card.width
        height: rowsColumn.implicitHeight
        radius: 16
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        Column { id: rowsColumn; width: parent.width }
    }
}

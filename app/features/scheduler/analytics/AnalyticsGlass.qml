import QtQuick
import Quillmere

// The dashboard's card: its rows 14 from its edges.
Rectangle {
    default property alias rows: glassColumn.data
    height: glassColumn.implicitHeight + 28
    radius: 14
    clip: true
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.dividerColor
    Column { id: glassColumn; x: 14; y: 14; width: parent.width - 28; spacing: 12 }
}

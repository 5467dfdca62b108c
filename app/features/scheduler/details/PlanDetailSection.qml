import QtQuick
import Quillmere

// One section card of the content plan sheet: an optional heading over its rows.
Rectangle {
    id: section
    property string heading: ""
    property string icon: ""
    property var tones: ({})
    default property alias rows: rowsColumn.data

    implicitHeight: inner.implicitHeight + 28
    height: implicitHeight
    radius: 14
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.dividerColor

    Column {
        id: inner
        x: 14
        y: 14
        width: section.width - 28
        spacing: 10
        Row {
            visible: section.heading.length > 0
            spacing: 6
            Text { anchors.verticalCenter: parent.verticalCenter; text: section.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: section.tones.subtle }
            Text { anchors.verticalCenter: parent.verticalCenter; text: section.heading; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; font.letterSpacing: 0.3; color: section.tones.muted }
        }
        Column {
            id: rowsColumn
            width: parent.width
            spacing: 8
        }
    }
}

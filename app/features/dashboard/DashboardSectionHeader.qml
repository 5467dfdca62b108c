import QtQuick
import Quillmere

// A section's title with its icon, an optional line under it and a "More" link.
Item {
    id: header
    property string glyph: ""
    property string title: ""
    property string subtitle: ""
    property string moreLabel: ""
    readonly property color ink: AppTheme.isLightMode ? "#1A1A2E" : "white"
    signal more()

    height: titleColumn.implicitHeight
    Row {
        spacing: 8
        Text {
            anchors.top: parent.top
            anchors.topMargin: 3
            text: header.glyph
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: AppTheme.accentColor
        }
        Column {
            id: titleColumn
            spacing: 2
            Text { text: header.title; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.Bold; color: header.ink }
            Text {
                visible: header.subtitle.length > 0
                text: header.subtitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
            }
        }
    }
    Text {
        visible: header.moreLabel.length > 0
        anchors.right: parent.right
        anchors.top: parent.top
        text: header.moreLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: AppTheme.accentColor
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: header.more() }
    }
}

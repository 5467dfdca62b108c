import QtQuick
import Quillmere

// One count of the header: the value over its label chip; while loading, a zero shows
// two placeholder boxes instead.
Column {
    id: stat
    property string value: "0"
    property string label: ""
    property bool small: false
    property bool loading: false
    property color primary: "white"
    property color secondary: "white"
    property color chipSurface: "transparent"
    property color chipBorder: "transparent"
    readonly property bool placeholder: loading && value === "0"
    spacing: 4

    Rectangle {
        visible: stat.placeholder
        width: stat.small ? 30 : 40
        height: stat.small ? 16 : 20
        radius: 8
        color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.3)
    }
    Rectangle {
        visible: stat.placeholder
        width: stat.small ? 40 : 60
        height: stat.small ? 12 : 14
        radius: 8
        color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.3)
    }
    Text {
        objectName: stat.objectName + "Value"
        visible: !stat.placeholder
        text: stat.value
        font.family: AppTheme.fontFamily
        font.pixelSize: stat.small ? 15 : 18
        font.bold: true
        color: stat.primary
    }
    // The label's chip; a label wider than its column shrinks to fit it.
    Rectangle {
        objectName: stat.objectName + "Chip"
        visible: !stat.placeholder
        width: Math.min(natural.advanceWidth + 1, Math.max(0, stat.width - 16)) + 16
        height: chipText.height + 6
        radius: stat.small ? 10 : 12
        color: stat.chipSurface
        border.width: 1
        border.color: stat.chipBorder
        Text {
            id: chipText
            objectName: stat.objectName + "Label"
            anchors.centerIn: parent
            width: parent.width - 16
            height: natural.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: stat.label
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            font.family: AppTheme.fontFamily
            font.pixelSize: stat.small ? 10 : 11
            font.weight: Font.Medium
            color: stat.secondary
        }
        TextMetrics {
            id: natural
            text: stat.label
            font.family: AppTheme.fontFamily
            font.pixelSize: stat.small ? 10 : 11
            font.weight: Font.Medium
        }
    }
}

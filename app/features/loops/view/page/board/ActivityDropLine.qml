import QtQuick
import Quillmere

// A drop zone drawn as a line box: 40 high, lit with the accent while the zone under
// a dragged card is this one.
Item {
    id: zone
    property string zoneKey: ""
    property string words: ""
    property bool lit: false

    objectName: "drop_line_" + zoneKey
    implicitHeight: 50

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 2
        anchors.bottomMargin: 8
        radius: 10
        color: zone.lit ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.10) : "transparent"
        border.width: 1
        border.color: zone.lit ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.70) : AppTheme.cardBorderColor
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: zone.words.length > 0
            text: zone.words
            textFormat: Text.PlainText
            color: zone.lit ? AppTheme.accentInk : AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
}

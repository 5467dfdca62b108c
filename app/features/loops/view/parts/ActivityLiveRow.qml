import QtQuick
import Quillmere

// Stand-in until the live run row lands.
Rectangle {
    id: row
    property var run: ({})
    property string title: ""
    property string note: ""
    signal stopRequested()
    implicitHeight: 56
    radius: 12
    color: "transparent"
    border.color: AppTheme.cardBorderColor
    Text {
        anchors.fill: parent
        anchors.margins: 12
        text: row.title.length > 0 ? row.title : "A chat"
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
    }
}

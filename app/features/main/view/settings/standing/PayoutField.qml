import QtQuick
import QtQuick.Controls
import Quillmere

// One labelled input of the bank transfer sheet.
Column {
    id: field
    property string label: ""
    property alias text: input.text
    property int hints: Qt.ImhNone
    spacing: 4
    Text { text: field.label; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: "#B8BCC8" }
    TextField {
        id: input
        width: field.width
        topPadding: 8
        bottomPadding: 8
        inputMethodHints: field.hints
        font.family: AppTheme.fontFamily
        color: "white"
        background: Rectangle { radius: 10; color: Qt.rgba(1, 1, 1, 0.06); border.width: 1; border.color: Qt.rgba(1, 1, 1, 0.15) }
    }
}

import QtQuick
import Quillmere

// The head of a group or section: an optional accent dot, the title on one line and,
// above 0, the count in tabular figures in a lighter colour; 36 high, content at the
// bottom left.
Item {
    id: head
    property string title: ""
    property int count: 0
    property bool dot: false

    implicitHeight: 36
    implicitWidth: line.implicitWidth

    Row {
        id: line
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: Math.min(implicitWidth, head.width)
        spacing: 8
        Rectangle {
            objectName: "group_dot"
            visible: head.dot
            width: 7
            height: 7
            radius: 3.5
            anchors.verticalCenter: parent.verticalCenter
            color: AppTheme.accentColor
        }
        Text {
            objectName: "group_title"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, head.width - 60)
            text: head.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        ActivityTabularCount {
            objectName: "group_count"
            visible: head.count > 0
            anchors.verticalCenter: parent.verticalCenter
            text: String(head.count)
            color: AppTheme.textHint
            pixelSize: 14
            weight: Font.Medium
        }
    }
}

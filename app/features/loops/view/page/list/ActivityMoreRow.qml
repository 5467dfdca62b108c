import QtQuick
import Quillmere

// A show-more row: its label in the accent ink, left aligned; a tap runs the action.
Item {
    id: row
    property string label: ""
    signal tapped()

    implicitHeight: 36
    implicitWidth: text.implicitWidth + 28

    Text {
        id: text
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        color: AppTheme.accentInk
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}

import QtQuick
import Quillmere

// "Watch the cut": a text button with a play icon that opens a rendered cut.
Item {
    id: cut
    property string path: ""
    property color tint: AppTheme.accentInk
    property bool usable: true
    signal pressed()

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 36
    opacity: usable ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: "Watch the cut"

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 4
        spacing: 6
        RunSheetGlyph {
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf04b"
            size: 16
            color: cut.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Watch the cut"
            textFormat: Text.PlainText
            color: cut.tint
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: cut.usable
        cursorShape: Qt.PointingHandCursor
        onClicked: cut.pressed()
    }
}

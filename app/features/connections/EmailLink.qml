import QtQuick
import Quillmere

// An underlined text link of the e-mail card.
Text {
    id: link
    property color colour: "gray"
    signal activated()
    color: link.colour
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    font.underline: true
    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        enabled: link.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}

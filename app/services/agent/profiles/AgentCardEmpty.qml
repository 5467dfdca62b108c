import QtQuick
import Quillmere

// A list of an agent settings card is empty: its text alone, small and muted.
Item {
    id: root
    objectName: "agent_card_empty"
    property string text: ""
    implicitWidth: 280
    implicitHeight: label.implicitHeight + 16

    Text {
        id: label
        objectName: "agent_card_empty_text"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        wrapMode: Text.Wrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textHint
    }
}

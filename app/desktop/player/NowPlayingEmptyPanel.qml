import QtQuick
import Quillmere

// A centred note in an empty panel: an icon, a title and a message.
Column {
    id: root
    property string icon: ""
    property string title: ""
    property string message: ""
    spacing: 0
    width: parent ? parent.width : 240

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.icon
        font.family: QmDt.iconFamily
        font.weight: Font.Black
        font.pixelSize: 26
        color: QmDt.textTertiary
    }
    Item { width: 1; height: 12 }
    Text {
        objectName: "emptyPanelTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.title
        font.family: QmDt.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: QmDt.textPrimary
    }
    Item { width: 1; height: 4 }
    Text {
        objectName: "emptyPanelMessage"
        width: parent.width - 24
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.message
        font.family: QmDt.fontFamily
        font.pixelSize: 11
        color: QmDt.textTertiary
    }
}

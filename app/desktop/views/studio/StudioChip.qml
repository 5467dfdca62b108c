import QtQuick
import Quillmere

// One thing the studio offers: an icon in the colour theme's accent and its label.
Rectangle {
    id: chip
    property string icon: ""
    property string label: ""
    property color accent: QmDt.accent

    width: content.implicitWidth + 24
    height: 34
    radius: 8
    color: QmDt.over(QmDt.light ? Qt.rgba(0, 0, 0, 0.022) : Qt.rgba(1, 1, 1, 0.035), QmDt.contentBg)
    border.width: 1
    border.color: QmDt.border

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        QmFaIcon { text: chip.icon; size: 15; color: chip.accent; anchors.verticalCenter: parent.verticalCenter }
        QmDtText {
            objectName: "studioChipLabel"
            lineHeight: 1
            textStyle: "body"
            font.pixelSize: 13
            text: chip.label
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}

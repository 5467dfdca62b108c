import QtQuick
import Quillmere

// The small tag after a track's title in the table: the label in the caption style,
// semibold, in the status colour, on that colour at 14 %. It decides nothing; its user
// picks the label and the colour.
Rectangle {
    id: pill
    required property string label
    required property color statusColor

    implicitWidth: pillText.implicitWidth + 12
    implicitHeight: 18
    radius: 4
    color: Qt.rgba(statusColor.r, statusColor.g, statusColor.b, 0.14)
    QmDtText {
        id: pillText
        objectName: "musicStatusPillText"
        lineHeight: 1
        anchors.centerIn: parent
        textStyle: "caption"
        font.weight: 600
        color: pill.statusColor
        text: pill.label
    }
}

import QtQuick
import Quillmere

// A small label: filled (tertiary wash) or outlined (border), at most 260 wide.
Rectangle {
    id: chip
    property string label: ""
    property string icon: ""
    property bool filled: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    radius: 4
    color: filled ? Qt.rgba(QmDt.textTertiary.r, QmDt.textTertiary.g, QmDt.textTertiary.b, 0x24 / 255) : "transparent"
    border.width: filled ? 0 : 1
    border.color: QmDt.border
    height: row.implicitHeight + 4
    width: row.implicitWidth + 16
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        QmFaIcon { visible: chip.icon.length > 0; text: chip.icon; size: 10; color: QmDt.textTertiary; anchors.verticalCenter: parent.verticalCenter }
        QmDtText {
            objectName: "chipLabel"
            text: chip.label
            textStyle: "caption"
            font.weight: 600
            color: chip.filled ? QmDt.textTertiary : QmDt.textSecondary
            width: Math.min(implicitWidth, 260)
        }
    }
}

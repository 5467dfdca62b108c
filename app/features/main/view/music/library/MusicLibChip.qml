import QtQuick
import QtQuick.Controls
import Quillmere

// One playlist chip: a capsule, filled with the accent and marked with a dot while chosen.
AbstractButton {
    id: chip
    property string label: ""
    property bool selected: false
    implicitHeight: 34
    leftPadding: 14
    rightPadding: 14
    implicitWidth: contentItem.implicitWidth + 28
    background: Rectangle {
        radius: 17
        border.width: chip.selected ? 1.2 : 1
        border.color: chip.selected ? Qt.alpha(QmDt.accent, 0.34) : QmDt.border
        color: chip.selected ? QmDt.accent : QmDt.panelBg
        Behavior on color { ColorAnimation { duration: 220 } }
    }
    contentItem: Row {
            spacing: 8
            Rectangle {
                visible: chip.selected
                width: 6
                height: 6
                radius: 3
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            QmDtText {
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                font.pixelSize: 12
                font.weight: chip.selected ? Font.Bold : Font.DemiBold
                color: chip.selected ? "white" : QmDt.textPrimary
            }
    }
}

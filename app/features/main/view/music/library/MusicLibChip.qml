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
    readonly property bool light: AppTheme.isLightMode
    readonly property color accent: QmDt.accent
    background: Item {
        // Chosen: the glass shadow; not chosen: the card shadow in light mode only.
        SoftShadow {
            objectName: "chipShadow"
            anchors.fill: parent
            radius: height / 2
            visible: chip.selected || chip.light
            color: chip.selected ? AppTheme.glassShadow.color : Qt.rgba(0x0B / 255, 0x1B / 255, 0x33 / 255, 0.05)
            offsetY: chip.selected ? AppTheme.glassShadow.offsetY : 2
            blur: chip.selected ? AppTheme.glassShadow.blur : 10
        }
        // Corner to corner: chosen, from the accent to its lighter (light mode) or fainter
        // (dark mode) form; not chosen, the card colour, or a dark-grey pair in dark mode.
        QmDiagonalFill {
            objectName: "chipFill"
            anchors.fill: parent
            radius: height / 2
            from: chip.selected ? chip.accent : (chip.light ? AppTheme.cardColor : "#2A2A2E")
            to: chip.selected ? (chip.light ? Qt.tint(chip.accent, Qt.rgba(1, 1, 1, 0.18)) : Qt.alpha(chip.accent, 0.68))
                              : (chip.light ? AppTheme.cardColor : "#1E1E22")
            Behavior on from { ColorAnimation { duration: 220 } }
            Behavior on to { ColorAnimation { duration: 220 } }
        }
        Rectangle {
            objectName: "chipCapsule"
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: chip.selected ? 1.2 : 1
            border.color: chip.selected ? Qt.alpha(chip.accent, 0.34) : AppTheme.cardBorderColor
        }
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
                lineHeight: 1
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                font.pixelSize: 12
                font.weight: chip.selected ? Font.Bold : Font.DemiBold
                color: chip.selected ? "white" : (chip.light ? "#111111" : "white")
            }
    }
}

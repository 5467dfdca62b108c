import QtQuick
import Quillmere

// A segmented choice: `items` [{icon, label, value}]; a tap calls changed(value),
// also on the selected segment.
Rectangle {
    id: segmented
    property var value
    property var items: []
    signal changed(var value)

    height: 32
    width: row.implicitWidth + 4
    radius: 8
    color: QmDt.inputBg
    border.width: 1
    border.color: QmDt.border
    Row {
        id: row
        anchors.centerIn: parent
        Repeater {
            model: segmented.items
            delegate: QmHoverable {
                id: segment
                required property var modelData
                readonly property bool isSelected: modelData.value === segmented.value
                objectName: "segment_" + modelData.label
                radius: 6
                hoverColor: isSelected ? "transparent" : QmDt.hover
                accessibleName: modelData.label
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: isSelected
                height: 28
                width: content.implicitWidth + 24
                onTapped: segmented.changed(segment.modelData.value) // qmllint disable unqualified
                Rectangle {
                    objectName: "segmentFill"
                    anchors.fill: parent
                    radius: 6
                    color: segment.isSelected ? QmDt.panelBg : "transparent"
                    border.width: 1
                    border.color: segment.isSelected ? QmDt.borderStrong : "transparent"
                    Behavior on color { ColorAnimation { duration: QmDt.transitionMs } }
                    Behavior on border.color { ColorAnimation { duration: QmDt.transitionMs } }
                }
                Row {
                    id: content
                    anchors.centerIn: parent
                    spacing: 6
                    QmFaIcon { visible: (segment.modelData.icon || "").length > 0; text: segment.modelData.icon || ""; size: 12; color: segment.isSelected ? QmDt.textPrimary : QmDt.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                    QmDtText { lineHeight: 1; text: segment.modelData.label; color: segment.isSelected ? QmDt.textPrimary : QmDt.textSecondary; font.weight: segment.isSelected ? 600 : 500; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
}

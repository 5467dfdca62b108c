pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The status filters of the day's list; a tap chooses one ("All" clears it). The
// markers of the calendar never change with the filter.
Flickable {
    id: bar
    objectName: "schedulerFilters"

    property ScheduledPostsController controller
    property var tones: ({})

    height: 40
    contentWidth: chips.implicitWidth
    flickableDirection: Flickable.HorizontalFlick
    clip: true

    Row {
        id: chips
        spacing: 8
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: bar.controller.filterChips
            delegate: Rectangle {
                id: chip
                required property var modelData
                readonly property color tint: bar.tones[modelData.tone] || AppTheme.textSecondary
                objectName: "schedulerFilter_" + modelData.label
                height: 32
                width: chipRow.implicitWidth + 24
                radius: 16
                color: modelData.selected ? Qt.rgba(tint.r, tint.g, tint.b, 0.18) : AppTheme.cardColor
                border.width: 1
                border.color: modelData.selected ? Qt.rgba(tint.r, tint.g, tint.b, 0.4) : AppTheme.dividerColor
                Behavior on color { ColorAnimation { duration: 200 } }
                Behavior on border.color { ColorAnimation { duration: 200 } }
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        visible: chip.modelData.selected
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: chip.tint
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.label
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: chip.modelData.selected ? Font.DemiBold : Font.Normal
                        color: chip.modelData.selected ? chip.tint : bar.tones.muted
                        Behavior on color { ColorAnimation { duration: 200 } }
                    }
                }
                // A button that reads as chosen while its filter is on.
                QmTapArea {
                    anchors.fill: parent
                    name: chip.modelData.label
                    checked: chip.modelData.selected === true
                    Accessible.checkable: true
                    ringColor: AppTheme.accentColor
                    ringRadius: chip.radius
                    onTapped: bar.controller.chooseFilter(chip.modelData.value)
                }
            }
        }
    }
}

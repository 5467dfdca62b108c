pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Segments in one rounded container: the selected one raised (white in light mode,
// the elevated card colour in dark, a light shadow in light mode) with heavier text.
Rectangle {
    id: segments
    // [{"id", "label", "selected"}]
    property var items: []
    property real segmentWidth: 88
    signal chosen(string id)

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 40
    radius: 12
    color: AppTheme.isLightMode ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.05) : Qt.rgba(1, 1, 1, 0.07)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            model: segments.items
            delegate: Rectangle {
                id: segment
                required property var modelData
                objectName: modelData.id
                width: segments.segmentWidth
                height: segments.height - 8
                radius: 9
                // The raised segment's light shadow (light mode only).
                SoftShadow {
                    objectName: segment.modelData.id + "_shadow"
                    z: -1
                    anchors.fill: parent
                    visible: segment.modelData.selected && AppTheme.isLightMode
                    radius: segment.radius
                    offsetY: 1
                    blur: 4
                    color: Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.10)
                }
                color: modelData.selected ? (AppTheme.isLightMode ? "white" : AppTheme.cardColorElevated) : "transparent"
                border.color: modelData.selected && AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : "transparent"
                Behavior on color { ColorAnimation { duration: 150 } }
                Text {
                    anchors.centerIn: parent
                    text: segment.modelData.label
                    color: segment.modelData.selected ? AppTheme.textPrimary : AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: segment.modelData.selected ? Font.Bold : Font.Medium
                }
                QmTapArea {
                    anchors.fill: parent
                    role: Accessible.PageTab
                    name: segment.modelData.label
                    checked: segment.modelData.selected === true
                    ringRadius: segment.radius
                    onTapped: segments.chosen(segment.modelData.id)
                }
            }
        }
    }
}

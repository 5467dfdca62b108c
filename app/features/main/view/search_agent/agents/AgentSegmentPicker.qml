pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Three tappable segments on a faint rounded background: the current value's
// segment is filled (red for Blocked and Off, amber for Ask, a faint neutral for
// Trusted and Allow; dark text on red and amber), changing over 140 ms. A tap picks
// that value, also when it is the current one.
Rectangle {
    id: picker
    // [{value, label}], in order.
    property var options: []
    property string current: ""
    signal picked(string value)
    width: 210
    height: 28
    radius: 8
    color: Qt.rgba(0.5, 0.5, 0.5, 0.10)
    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: picker.options
            delegate: Rectangle {
                id: segment
                required property var modelData
                readonly property bool on: picker.current === modelData.value
                readonly property string tone: modelData.value === "blocked" || modelData.value === "off" ? "red"
                                             : modelData.value === "ask" ? "amber" : "neutral"
                objectName: "segment_" + modelData.value
                width: (picker.width - 4) / Math.max(1, picker.options.length)
                height: picker.height - 4
                radius: 6
                color: !on ? "transparent" : tone === "red" ? "#E5484D" : tone === "amber" ? "#E2A03F" : Qt.rgba(0.5, 0.5, 0.5, 0.22)
                Behavior on color { ColorAnimation { duration: 140 } }
                Text {
                    anchors.centerIn: parent
                    text: segment.modelData.label
                    color: segment.on && segment.tone !== "neutral" ? "#1A1A1A" : AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: segment.on ? Font.DemiBold : Font.Normal
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: picker.picked(segment.modelData.value)
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The step indicator of the first run: `total` equal segments, the first `step`
// filled in violet, and "Step <step> of <total>" under them.
Column {
    id: progress
    objectName: "onboardingProgress"
    property int step: 1
    property int total: 6
    spacing: 10
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Step " + progress.step + " of " + progress.total

    Row {
        id: segments
        width: progress.width
        spacing: 4
        Repeater {
            model: progress.total
            Rectangle {
                required property int index
                objectName: "progressSegment" + index
                width: (segments.width - 4 * (progress.total - 1)) / progress.total
                height: 4
                radius: 2
                color: index < progress.step ? "#FF8B5CF6" : AppTheme.dividerColor
            }
        }
    }
    Text {
        objectName: "progressLabel"
        text: "Step " + progress.step + " of " + progress.total
        color: AppTheme.isLightMode ? "#FF6B7280" : "#FF9CA3AF"
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}

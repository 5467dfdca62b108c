pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One row of two poster placeholders while the takes load.
Row {
    id: grid
    objectName: "videoGridSkeleton"
    property real cellWidth: (width - 32 - 12) / 2
    topPadding: 8
    bottomPadding: 140
    leftPadding: 16
    rightPadding: 16
    spacing: 12
    Repeater {
        model: 2
        RecordingsShimmer {
            required property int index
            width: grid.cellWidth
            height: grid.cellWidth / 0.62
        }
    }
}

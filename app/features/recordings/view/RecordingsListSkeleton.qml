import QtQuick
import Quillmere

// Six placeholder rows while the first page of recordings loads.
Column {
    objectName: "recordingsListSkeleton"
    topPadding: 8
    bottomPadding: 140
    leftPadding: 16
    rightPadding: 16
    spacing: 10
    Repeater {
        model: 6
        RecordingsShimmer {
            required property int index
            width: parent.width - 32
            height: 68
        }
    }
}

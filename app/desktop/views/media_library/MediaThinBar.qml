import QtQuick
import Quillmere

// A thin bar of progress: the share done in the accent over a faint track or, while
// the share is not known, a short segment sweeping across it (only while it is shown).
Item {
    id: bar
    // The share done, 0..1; below 0 while it is not known.
    property real value: -1
    readonly property bool indeterminate: bar.value < 0
    property string accessibleName: "Progress"
    // The track under it (over a dark overlay, a faint white).
    property color trackColor: QmDt.border

    implicitHeight: 4
    height: 4
    Accessible.role: Accessible.ProgressBar
    Accessible.name: bar.accessibleName

    Rectangle {
        anchors.fill: parent
        objectName: "thinBarTrack"
        radius: 2
        color: bar.trackColor
    }
    Rectangle {
        objectName: "thinBarDone"
        visible: !bar.indeterminate
        width: bar.width * Math.min(1, Math.max(0, bar.value))
        height: bar.height
        radius: 2
        color: QmDt.accent
    }
    Item {
        anchors.fill: parent
        visible: bar.indeterminate
        clip: true
        Rectangle {
            id: sweep
            objectName: "thinBarSweep"
            width: Math.max(24, bar.width * 0.3)
            height: bar.height
            radius: 2
            color: QmDt.accent
            NumberAnimation on x {
                from: -sweep.width
                to: bar.width
                duration: 1300
                loops: Animation.Infinite
                running: bar.indeterminate && bar.visible
            }
        }
    }
}

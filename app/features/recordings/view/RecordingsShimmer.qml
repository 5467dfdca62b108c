import QtQuick
import Quillmere

// A placeholder box whose opacity moves between 0.45 and 0.85 while it is shown.
Rectangle {
    id: box
    radius: 14
    color: AppTheme.cardColor
    SequentialAnimation on opacity {
        running: box.visible && AnimationPolicy.motionAllowed
        loops: Animation.Infinite
        NumberAnimation { from: 0.45; to: 0.85; duration: 1100 }
        NumberAnimation { from: 0.85; to: 0.45; duration: 1100 }
    }
}

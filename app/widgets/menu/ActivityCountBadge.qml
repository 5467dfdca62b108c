import QtQuick
import Quillmere

// A small pill with the number of activity items waiting on the person. Shows
// nothing while there is no activity source (`count` below 0) or nothing waits.
Item {
    id: badge
    property real size: 17
    // The number of waiting items from the activity source; -1 while there is none.
    property int count: -1

    visible: count > 0
    implicitHeight: size
    implicitWidth: visible ? Math.max(size, label.implicitWidth + size * 0.6) : 0
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: AppTheme.dangerColor
        border.width: 1
        border.color: AppTheme.sheetBackground
    }
    Text {
        id: label
        objectName: "activityCountBadgeText"
        anchors.centerIn: parent
        text: badge.count > 99 ? "99+" : String(badge.count)
        font.family: AppTheme.fontFamily
        font.pixelSize: badge.size * 0.6
        font.weight: Font.Bold
        color: "white"
    }
}

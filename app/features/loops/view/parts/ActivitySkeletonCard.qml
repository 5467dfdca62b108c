import QtQuick
import Quillmere

// The grey stand-in of a card while the page's cards load: a card 84 high with three
// bars (190, 120 and 80 wide) and a margin of 8 below.
Item {
    id: skeleton
    objectName: "activitySkeletonCard"

    readonly property color barColor: AppTheme.isLightMode ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.07)
                                                           : Qt.rgba(1, 1, 1, 0.07)

    implicitWidth: 280
    implicitHeight: 84 + 8

    Rectangle {
        objectName: "activitySkeletonBox"
        width: parent.width
        height: 84
        radius: 12
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor

        Rectangle {
            objectName: "activitySkeletonTitle"
            x: 13; y: 13
            width: Math.min(190, parent.width - 26); height: 12
            radius: 4
            color: skeleton.barColor
        }
        Rectangle {
            objectName: "activitySkeletonLine"
            x: 13; y: 13 + 12 + 9
            width: Math.min(120, parent.width - 26); height: 10
            radius: 4
            color: skeleton.barColor
        }
        Rectangle {
            objectName: "activitySkeletonFoot"
            x: 13; y: parent.height - 11 - height
            width: Math.min(80, parent.width - 26); height: 9
            radius: 4
            color: skeleton.barColor
        }
    }
}

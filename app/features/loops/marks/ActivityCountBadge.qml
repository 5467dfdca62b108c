import QtQuick
import Quillmere

// The number of everything that waits on the person, on the activity entries of the
// navigation: the activity count pill at the badge's size (nothing at 0, the count up to
// 9, "9+" above). It holds the activity light while it lives and draws nothing while it
// holds none.
Item {
    id: badge
    objectName: "activityCountBadge"

    // The badge's height.
    property real size: 17
    // The light's count as the place already has it (the desktop rail reads the
    // shell's count, which the light feeds); below 0: the held light's own count.
    property int count: -1

    readonly property int shownCount: badgeState.held ? (count >= 0 ? count : badgeState.count) : 0

    ActivityCountBadgeState {
        id: badgeState
    }

    visible: pill.shown
    implicitHeight: pill.implicitHeight
    implicitWidth: pill.implicitWidth
    width: implicitWidth
    height: implicitHeight

    ActivityCountPill {
        id: pill
        n: badge.shownCount
        pillHeight: badge.size
    }
}

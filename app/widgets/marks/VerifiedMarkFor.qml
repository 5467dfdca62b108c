import QtQuick
import Quillmere

// The verified mark of a user, shown only when the user is verified (else it takes
// no space). A known flag, when given, decides without asking the lookup.
Item {
    id: root
    property string userId: ""
    property var knownVerified: undefined
    property int markSize: VerifiedMark.MarkSize.Small
    property real pixelSize: 0
    property bool tappable: false
    property real leadingGap: 0
    readonly property bool shown: resolver.shown

    visible: shown
    implicitWidth: shown ? (leadingGap > 0 ? leadingGap : 0) + mark.width : 0
    implicitHeight: shown ? mark.height : 0
    width: implicitWidth
    height: implicitHeight

    VerifiedMarkResolver {
        id: resolver
        userId: root.userId
        knownVerified: root.knownVerified
    }

    VerifiedMark {
        id: mark
        objectName: "verifiedMarkForMark"
        visible: root.shown
        x: root.leadingGap > 0 ? root.leadingGap : 0
        markSize: root.markSize
        pixelSize: root.pixelSize
        tappable: root.tappable
    }
}

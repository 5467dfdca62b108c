import QtQuick
import Quillmere

// The video studio route: the studio launcher (editing happens in the studio on the
// website). The arguments of its openers are the route's contract and are not read
// here; the screen's small state is saved when it closes.
Item {
    id: screen
    objectName: "videoStudioScreen"
    property var page: ({})

    VideoStudioScreenState { objectName: "videoStudioState" }
    DesktopStudioLauncher { anchors.fill: parent }
}

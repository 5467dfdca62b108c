import QtQuick
import Quillmere

// The first-run frame: makes sure the first-run controller is registered (an
// existing one keeps what was entered) and shows the avatar name screen.
Item {
    id: frame
    objectName: "firstTimeUserFlow"
    property var page: ({})
    readonly property FirstTimeFlowController flow: FirstRun.controller()

    AvatarNameScreen {
        anchors.fill: parent
    }
}

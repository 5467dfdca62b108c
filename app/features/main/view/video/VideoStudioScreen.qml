import QtQuick
import Quillmere

// The video studio route: the studio launcher (editing happens in the studio on the
// website). Given a scene list ("sceneListId"), the launcher opens the studio's
// editor on it at once and its button opens it again; "video_description" names the
// video. The screen's small state is saved when it closes.
Item {
    id: screen
    objectName: "videoStudioScreen"
    property var page: ({})

    VideoStudioScreenState {
        id: state
        objectName: "videoStudioState"
        arguments: screen.page && screen.page.arguments ? screen.page.arguments : ({})
    }
    DesktopStudioLauncher {
        anchors.fill: parent
        sceneListId: state.sceneListId
        videoDescription: state.videoDescription
        openOnArrival: true
    }
}

import QtQuick
import Quillmere

// The desktop's Explore page: the explore dashboard in the workspace.
Item {
    id: view
    objectName: "desktopExploreView"
    property var page: ({})

    DashboardScreen {
        anchors.fill: parent
        page: view.page
    }
}

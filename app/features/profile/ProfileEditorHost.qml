import QtQuick
import Quillmere

// The avatar editor opened from the profile's Edit.
Item {
    id: host
    property var avatar: ({})
    property ProfileController controller: null
    signal done()

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }
    AvatarDetailScreen {
        anchors.fill: parent
        avatar: host.avatar
        opener: host.controller
        onUpdated: if (host.controller) host.controller.reload()
        onDeleted: {
            if (host.controller)
                host.controller.reload()
            host.done()
        }
        onCloseRequested: host.done()
    }
}

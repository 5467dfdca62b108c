import QtQuick
import Quillmere

// The remote screen page as a page of the root navigator.
Item {
    id: route
    property var page: ({})

    CloudScreenPage {
        anchors.fill: parent
        model: CloudScreenPages.model((route.page.arguments || {}).key || "")
    }
}

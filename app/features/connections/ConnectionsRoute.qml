import QtQuick
import Quillmere

// The connections page as a page of the root navigator.
Item {
    id: route
    property var page: ({})
    ConnectionsScreenModel {
        id: connections
    }
    ConnectionsScreen {
        anchors.fill: parent
        model: connections
    }
}

import QtQuick
import Quillmere

// One destination's page: its own view when the application has one, inside the
// titled frame for the framed screens; otherwise a placeholder naming it.
Item {
    id: destinationPage
    property var info: ({})
    readonly property string screen: info.screen || ""
    readonly property string view: Navigator.viewFor(screen)
    readonly property string title: info.title || info.label || ""

    QmPageHeader {
        id: header
        objectName: "destinationHeader"
        visible: (destinationPage.info.title || "").length > 0
        width: parent.width
        height: visible ? implicitHeight : 0
        title: destinationPage.info.title || ""
    }
    Loader {
        id: screenView
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        Component.onCompleted: {
            if (destinationPage.view.length > 0)
                setSource("qrc:/qt/qml/Quillmere/" + destinationPage.view, { page: { screen: destinationPage.screen } })
        }
    }
    QmEmptyState {
        objectName: "destinationPlaceholder"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: destinationPage.view.length === 0
        icon: "\uf0ad"
        title: destinationPage.title.length > 0 ? destinationPage.title : destinationPage.screen
        message: destinationPage.screen + " is not available in this version yet."
    }
}

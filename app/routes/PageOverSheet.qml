import QtQuick
import Quillmere

// A screen's page laid over the open sheets (PagesOverSheets): the screen's own view
// on the theme's page background, taking every press and wheel turn its screen leaves,
// so nothing reaches the sheet beneath. Escape and the mouse's back button close it, as
// the screen's back does.
FocusScope {
    id: layer
    objectName: "pageOverSheet"
    anchors.fill: parent

    property var route: null
    // {"name", "screen", "arguments", "transition"}, as the root navigator's pages.
    property var page: ({})

    Keys.onEscapePressed: if (layer.route) layer.route.close()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.scaffoldBackground
        MouseArea {
            objectName: "pageOverSheetBackdrop"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => { wheel.accepted = true }
            // The mouse's back button goes back wherever the screen does not take it.
            onClicked: (mouse) => { if (mouse.button === Qt.BackButton && layer.route) layer.route.close() }
        }
    }
    RoutePage {
        anchors.fill: parent
        focus: true
        page: layer.page
    }
}

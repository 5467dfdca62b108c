import QtQuick
import Quillmere

// One page of the root navigator: the screen's own view when it has one, else a
// plain page that names the screen. The view gets the page record as `page`.
Item {
    id: routePage
    objectName: "routePageFrame"

    // {"name", "screen", "arguments", "transition"} from the root navigator.
    property var page: ({})
    readonly property string screenName: page.screen || ""
    readonly property string view: Navigator.viewFor(screenName)
    // Whether the view covers the whole page with opaque grounds of its own.
    readonly property var made: loader.item
    readonly property bool coversPage: made !== null && made.coversPage === true

    Loader {
        id: loader
        objectName: "routePageLoader"
        anchors.fill: parent
    }

    // The view is made with its page record, so its first bindings already see it.
    Component.onCompleted: loader.setSource(view.length > 0 ? "qrc:/qt/qml/Quillmere/" + view
                                                            : "qrc:/qt/qml/Quillmere/shell/RoutePlaceholderPage.qml",
                                            { page: page })
}

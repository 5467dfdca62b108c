import QtQuick
import QtQuick.Controls
import Quillmere

// A phone-layout screen framed as a workspace page: the content background over the
// whole area and, filling it, a navigator of its own whose first page holds the
// hosted screen. The hosted screen lays itself out for this area, not the window.
// Its first page can never be popped (a back action there does nothing); pages the
// screen pushes through `push` open inside the frame, over the hosted screen, with
// the shell still around them, and back closes them. Arrow-key focus stays inside.
// The title names the page for the navigator; it is never drawn.
FocusScope {
    id: frame
    objectName: "desktopFramedScreen"

    property string title: ""
    property string screen: ""
    property string view: ""
    // The identity of the navigator's first page.
    readonly property string rootIdentity: "desktop-dest-" + title
    readonly property int depth: navigator.depth
    // The hosted screen's view (null while it has none).
    readonly property var content: rootPage.content

    // Opens a view (a path under app/) over the hosted screen, inside the frame.
    function push(viewPath, properties) {
        navigator.push("qrc:/qt/qml/Quillmere/" + viewPath, Object.assign({ page: { screen: viewPath, frame: frame } }, properties || {}))
    }
    // Closes every page over the hosted screen (the rail asked for this page again).
    function backToFirst() {
        if (navigator.depth > 1)
            navigator.pop(null)
    }
    // Closes the top page; the first page is refused (false).
    function back() {
        if (navigator.depth <= 1)
            return false
        navigator.pop()
        return true
    }

    Rectangle { anchors.fill: parent; color: QmDt.contentBg }

    // Pages open over the hosted screen with a fade, as every navigator of the program.
    QmStackView {
        id: navigator
        objectName: "framedNavigator"
        anchors.fill: parent
        clip: true
        initialItem: DesktopPagePlaceholder {
            id: rootPage
            objectName: frame.rootIdentity
            screen: frame.screen
            view: frame.view
            // A missing screen is named by its own name: the frame title is never drawn.
            title: frame.screen
            pageExtras: ({ frame: frame })
        }
    }

    Keys.onEscapePressed: (event) => { event.accepted = frame.back() }
    Keys.onBackPressed: (event) => { event.accepted = frame.back() }
    // Arrow keys that nothing inside used stop here instead of leaving the frame.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Right || event.key === Qt.Key_Up || event.key === Qt.Key_Down)
            event.accepted = true
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: frame.back()
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// The root of the interface: design-size scaling, the theme's background and the
// root navigator's pages, each the screen's own view (RoutePage). Screens that are
// not built yet show a plain page that names their route.
Rectangle {
    id: root
    objectName: "appRoot"

    required property AppNavigator navigator
    // The root navigator's page shown (a RoutePage).
    readonly property var shownPage: stack.currentItem

    // The theme's background, drawn only where the desktop shell does not cover the
    // window with its own (a background under it would be shaded every frame unseen).
    color: desktopRoot.shellCoversWindow ? "transparent" : AppTheme.scaffoldBackground

    // The design size is the window itself, so the factors stay 1 for ordinary
    // windows; a degenerate size keeps the last good layout.
    property size layoutSize: Qt.size(1440, 920)
    readonly property bool degenerate: width < 32 || height < 32
    function relayout() {
        if (!degenerate && width >= 320 && height >= 400)
            layoutSize = Qt.size(width, height)
        const resolved = degenerate ? layoutSize : Qt.size(width, height)
        const design = QmScale.designSizeFor(resolved.width, resolved.height)
        QmScale.setup(design.width, design.height, resolved.width, resolved.height)
    }
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    Component.onCompleted: {
        relayout()
        const pages = navigator.pages
        for (let i = 0; i < pages.length; ++i)
            stack.push(pageComponent, { page: pages[i] }, StackView.Immediate)
    }

    Component {
        id: pageComponent
        RoutePage {}
    }

    function operation(page) { return page.transition === "none" ? StackView.Immediate : StackView.PushTransition }

    // A page made ahead of its opening (the splash's destination, while the splash
    // waits out its minimum time), hidden under the stack until the navigator opens
    // it; then the page the stack shows, until it leaves the stack and is destroyed.
    property RoutePage preparedPage: null
    property RoutePage adoptedPage: null
    function samePage(a, b) {
        return a.screen === b.screen && a.transition === b.transition
               && JSON.stringify(a.arguments || {}) === JSON.stringify(b.arguments || {})
    }
    // The prepared page when it is the one asked for; any other prepared page goes.
    function takePrepared(page) {
        const made = root.preparedPage
        root.preparedPage = null
        if (made && root.samePage(made.page, page)) {
            made.page = page
            return made
        }
        if (made)
            made.destroy()
        return null
    }
    // The stack hands a page it did not make back to its first parent when it leaves.
    function releaseAdopted() {
        if (root.adoptedPage && root.adoptedPage.parent === preparedPages) {
            root.adoptedPage.destroy()
            root.adoptedPage = null
        }
    }

    // Pages are laid out at the resolved size, pinned to the top-left corner.
    Item {
        id: frame
        objectName: "appFrame"
        x: 0
        y: 0
        width: root.degenerate ? root.layoutSize.width : root.width
        height: root.degenerate ? root.layoutSize.height : root.height
        clip: true

        // Damaged files the program went on without: told once over everything. (The
        // keys kept in the encrypted file for want of a keyring are told in the desktop
        // frame, under its title bar.)
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            // The banners are as wide as the frame less 32, at most 720.
            width: Math.min(parent.width, 752)
            y: 16
            z: 10
            spacing: 8
            DamageNoticeBanner { anchors.horizontalCenter: parent.horizontalCenter }
        }

        // The dialogs and the toasts of every page are laid over the pages.
        DialogLayer {
            anchors.fill: parent
            ToastHost {
                anchors.fill: parent
                // The desktop frame (title bar, rails, now-playing places) around the pages.
                DesktopRoot {
                    id: desktopRoot
                    anchors.fill: parent
                    // The page shown covers the content area: its ground is left out
                    // (never while a page comes or goes: the page under shows then).
                    pageCoversContent: root.shownPage !== null && !stack.busy && root.shownPage.coversPage === true
                    // Run sheets asked for off the activity page (the page has its own).
                    AgentRunSheetHost {}
                    Item {
                        id: preparedPages
                        objectName: "preparedPages"
                        anchors.fill: parent
                        visible: false
                    }
                    StackView {
                        id: stack
                        objectName: "rootNavigator"
                        anchors.fill: parent
                        // A page that leaves with a transition is handed back once it ends.
                        onBusyChanged: if (!busy) root.releaseAdopted()

                        pushEnter: Transition {
                            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: root.navigator.transitionMs; easing.type: Easing.Linear }
                        }
                        // The page below stays drawn until the new one has faded in: a page
                        // that takes a moment to draw its first frame (a sign-in screen's
                        // backdrop) must not leave the window empty meanwhile.
                        pushExit: Transition {
                            PauseAnimation { duration: root.navigator.transitionMs }
                        }
                        // The page coming back may have been covered while its own fade ran:
                        // it shows in full again, not at the opacity that fade stopped at.
                        popEnter: Transition {
                            PropertyAction { property: "opacity"; value: 1 }
                        }
                        popExit: Transition {
                            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: root.navigator.transitionMs; easing.type: Easing.Linear }
                        }
                        replaceEnter: Transition {
                            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: root.navigator.transitionMs; easing.type: Easing.Linear }
                        }
                        replaceExit: Transition {
                            PauseAnimation { duration: root.navigator.transitionMs }
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: root.navigator
        function onPushed(page) { stack.push(pageComponent, { page: page }, root.operation(page)) }
        function onReplacedAll(page) {
            const made = root.takePrepared(page)
            stack.clear(StackView.Immediate)
            root.releaseAdopted()
            if (made) {
                root.adoptedPage = made
                stack.push(made, {}, root.operation(page))
            } else {
                stack.push(pageComponent, { page: page }, root.operation(page))
            }
        }
        function onReplacedTop(page) {
            stack.replace(pageComponent, { page: page },
                          page.transition === "none" ? StackView.Immediate : StackView.ReplaceTransition)
            root.releaseAdopted()
        }
        function onPopped() {
            stack.pop()
            root.releaseAdopted()
        }
        function onPrepareRequested(page) {
            if (root.preparedPage)
                root.preparedPage.destroy()
            // Made at the size the stack gives its pages, and kept at it: a page the
            // stack did not make is not sized by it.
            const made = pageComponent.createObject(preparedPages, {
                page: page, width: preparedPages.width, height: preparedPages.height })
            made.width = Qt.binding(function() { return preparedPages.width })
            made.height = Qt.binding(function() { return preparedPages.height })
            root.preparedPage = made
        }
    }
}

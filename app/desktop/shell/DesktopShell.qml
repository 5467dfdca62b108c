import QtQuick
import QtQuick.Layouts
import Quillmere

// The frame of the normal and the dock window: the title bar (the dock header in
// dock mode), the remote-session banner, the navigation rail, the page, the
// context rail and the now-playing bar; the full player, the command palette and
// the music studio float over the page. The chrome (title bar, rails, bar) hides
// while the player or a page holds the window full screen.
Rectangle {
    id: shell
    objectName: "desktopShell"

    property alias pageData: pageHolder.data
    // Set while the page shown covers the content area with opaque grounds of its own
    // (and no page is coming or going): then the area's ground is not drawn under it.
    property bool pageCoversContent: false

    readonly property bool chromeHidden: DesktopSlots.playerFullScreen || ShellController.pageFullScreen
    readonly property bool dock: DesktopWindow.mode === DesktopWindow.Dock
    // Before the workspace is up (sign-in, first run) there is nowhere for a rail to lead.
    readonly property bool railsShown: !chromeHidden && !dock && ShellController.workspaceShown
    // The rails are made the first time they show, then kept: a start on the splash,
    // the intro or sign-in does not make what it never shows. They and the palette are
    // named by file, so their documents are loaded when first made, not with the frame.
    property bool railsMade: railsShown
    onRailsShownChanged: if (railsShown) railsMade = true

    // The shell's ground shows only where its parts leave room. While the title bar,
    // the rails (opaque grounds of their own) and a page that covers the content area
    // fill the window, with no banner or bar beside them, it is not drawn: it would be
    // shaded again every frame under them, unseen.
    property color ground: AppTheme.solidBackgroundColor
    Behavior on ground { ColorAnimation { duration: 200 } }
    readonly property bool groundCovered: railsShown && pageCoversContent && remoteBanner.height === 0
                                          && nowPlayingBar.height === 0
    color: groundCovered ? "transparent" : ground

    // The desktop overrides of the standard controls the pages use (tooltips, menus,
    // dialogs, popups, list rows): floating surfaces in the elevated colour with the
    // strong border, rows washed with the hover and pressed colours, text in the
    // desktop text colours. Every item in the frame inherits this palette.
    palette.window: QmDt.elevatedBg
    palette.windowText: QmDt.textPrimary
    palette.base: QmDt.inputBg
    palette.alternateBase: QmDt.panelBg
    palette.text: QmDt.textPrimary
    palette.placeholderText: QmDt.textTertiary
    palette.button: QmDt.panelBg
    palette.buttonText: QmDt.textPrimary
    palette.toolTipBase: QmDt.elevatedBg
    palette.toolTipText: QmDt.textPrimary
    palette.highlight: QmDt.accent
    palette.highlightedText: QmDt.onAccent
    palette.light: QmDt.contentBg
    palette.midlight: QmDt.hover
    palette.mid: QmDt.pressed
    palette.dark: QmDt.borderStrong
    palette.shadow: QmDt.borderStrong
    palette.link: QmDt.accent

    onWidthChanged: ShellController.onWindowWidth(width)
    Component.onCompleted: ShellController.onWindowWidth(width)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SlotLoader {
            objectName: "dockHeaderSlot"
            Layout.fillWidth: true
            slotName: "dockHeader"
            wanted: shell.dock
            visible: shell.dock
        }
        // The title bar's place; the bar itself is made after the page (below), so
        // that Tab meets the page's controls first and the window's own buttons last.
        Item {
            id: titleBarPlace
            objectName: "titleBarPlace"
            Layout.fillWidth: true
            Layout.preferredHeight: titleBar.implicitHeight
            visible: titleBar.visible
        }
        SlotLoader {
            id: remoteBanner
            objectName: "remoteBannerSlot"
            Layout.fillWidth: true
            slotName: "remoteBanner"
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Loader {
                objectName: "navRailSlot"
                Layout.fillHeight: true
                visible: shell.railsShown
                active: shell.railsMade
                source: "qrc:/qt/qml/Quillmere/desktop/shell/DesktopNavRail.qml"
            }
            Rectangle {
                id: contentArea
                objectName: "desktopContentArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: shell.pageCoversContent ? "transparent" : QmDt.contentBg
                clip: true
                layer.enabled: false

                Item {
                    id: pageHolder
                    objectName: "desktopPageHolder"
                    anchors.fill: parent
                }
                SlotLoader {
                    objectName: "fullPlayerSlot"
                    anchors.fill: parent
                    slotName: "fullPlayer"
                    visible: !shell.dock
                }
                Loader {
                    objectName: "paletteLayer"
                    anchors.fill: parent
                    active: ShellController.paletteOpen && !shell.dock
                    source: "qrc:/qt/qml/Quillmere/desktop/shell/QmCommandPalette.qml"
                }
                SlotLoader {
                    objectName: "studioPopupSlot"
                    anchors.fill: parent
                    slotName: "studioPopup"
                    visible: !shell.dock
                }
            }
            Loader {
                objectName: "contextRailSlot"
                Layout.fillHeight: true
                visible: shell.railsShown
                active: shell.railsMade
                source: "qrc:/qt/qml/Quillmere/desktop/shell/DesktopContextRail.qml"
            }
        }
        SlotLoader {
            id: nowPlayingBar
            objectName: "nowPlayingBarSlot"
            Layout.fillWidth: true
            slotName: "nowPlayingBar"
            visible: !shell.chromeHidden && !shell.dock
        }
        SlotLoader {
            objectName: "dockNowPlayingSlot"
            Layout.fillWidth: true
            slotName: "dockNowPlaying"
            wanted: shell.dock
            visible: shell.dock
        }
    }

    DesktopTitleBar {
        id: titleBar
        x: 0
        y: titleBarPlace.y
        width: parent.width
        visible: !shell.dock && !shell.chromeHidden
    }
}

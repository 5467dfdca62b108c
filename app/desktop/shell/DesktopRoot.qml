import QtQuick
import Quillmere

// The root of the desktop frame. It follows the window mode: the shell (title bar,
// rails, pages) in the normal and dock windows; the now-playing strip and the
// agent bubble in their windows, over the shell, which stays laid out (hidden, at
// the last normal window size) so coming back is instant; a plain cover while a
// change of mode runs; over all of them, the quick-reply prompt a toast's "Reply"
// opens.
Item {
    id: root
    objectName: "desktopRoot"

    // The routed content (the root navigator's pages).
    default property alias content: shell.pageData
    // Set while the page shown covers the shell's content area with opaque grounds.
    property alias pageCoversContent: shell.pageCoversContent
    // Whether the shell is drawn: it covers the whole window with its opaque ground.
    readonly property bool shellCoversWindow: shellLayer.visible

    readonly property int mode: DesktopWindow.mode
    readonly property bool shellHidden: DesktopWindow.transitioning || mode === DesktopWindow.Strip || mode === DesktopWindow.Bubble

    Item {
        id: shellLayer
        objectName: "desktopShellLayer"
        x: 0
        y: 0
        width: root.shellHidden ? DesktopWindow.lastNormalSize.width : root.width
        height: root.shellHidden ? DesktopWindow.lastNormalSize.height : root.height
        visible: !root.shellHidden
        enabled: !root.shellHidden

        DesktopShortcuts {
            anchors.fill: parent
            DesktopShell {
                id: shell
                anchors.fill: parent
            }
        }
    }

    Rectangle {
        objectName: "morphCover"
        anchors.fill: parent
        visible: DesktopWindow.transitioning
        color: QmDt.elevatedBg
    }
    SlotLoader {
        objectName: "nowPlayingStripSlot"
        anchors.fill: parent
        slotName: "nowPlayingStrip"
        wanted: root.mode === DesktopWindow.Strip
        visible: !DesktopWindow.transitioning && root.mode === DesktopWindow.Strip
    }
    SlotLoader {
        objectName: "agentBubbleSlot"
        anchors.fill: parent
        slotName: "agentBubble"
        wanted: root.mode === DesktopWindow.Bubble
        visible: !DesktopWindow.transitioning && root.mode === DesktopWindow.Bubble
    }
    // A toast's "Reply" asks for the words here, over whatever the window shows. The
    // prompt is made the first time one asks, then kept.
    Loader {
        id: quickReply
        objectName: "quickReplyPromptSlot"
        anchors.fill: parent
        property bool asked: false
        active: asked
        Component.onCompleted: asked = QuickReplyRequests.open
        source: "qrc:/qt/qml/Quillmere/desktop/notifications/QuickReplyPrompt.qml"
        Connections {
            target: QuickReplyRequests
            function onChanged() {
                if (QuickReplyRequests.open)
                    quickReply.asked = true
            }
        }
    }
}

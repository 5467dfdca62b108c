import QtQuick
import Quillmere

// The agent chat's settings as a modal bottom sheet over its parent (what the chat's
// header opens with `show`): a scrim, and the settings sheet rising from the bottom
// at 88 % of the height. Its handle pulls it down to 50 % and it snaps between the
// two; the scrim and "Close" close it. Every opening makes a fresh sheet, so it loads
// everything again. "What I know about you" closes it and asks the owner to open the
// life model screen.
Item {
    id: host
    objectName: "agentChatSettingsOverlay"
    anchors.fill: parent
    visible: false
    z: 100
    readonly property real tallFraction: 0.88
    readonly property real shortFraction: 0.5
    property real fraction: tallFraction
    signal lifeModelRequested()

    function show() {
        fraction = tallFraction
        sheetLoader.active = true
        visible = true
    }
    function close() {
        visible = false
        sheetLoader.active = false
    }

    Rectangle {
        objectName: "agentChatSettingsScrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        // Takes the press itself: a tap handler here would hand the tap to what is
        // under the overlay too.
        MouseArea { anchors.fill: parent; onClicked: host.close() }
    }
    Loader {
        id: sheetLoader
        objectName: "agentChatSettingsSheetLoader"
        active: false
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: host.height * host.fraction
        // The sheet glides to its height while it shows (a hidden one follows the window at once).
        Behavior on height { enabled: host.visible && !handleDrag.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        // Made from its file, so the sheet's QML is compiled when it first opens, not
        // with the chat.
        source: Qt.resolvedUrl("AgentChatSettingsSheet.qml")
    }
    Timer { id: closeAfter; interval: 0; onTriggered: host.close() }
    Connections {
        target: sheetLoader.item
        // Closed after the signal that asked for it: the sheet may still have a
        // signal to send ("What I know about you" closes, then opens the life model).
        function onCloseRequested() { closeAfter.start() }
        function onLifeModelRequested() { host.lifeModelRequested() }
    }
    // The handle: a strip along the sheet's top edge that drags it.
    Item {
        objectName: "agentChatSettingsHandle"
        anchors { left: sheetLoader.left; right: sheetLoader.right; top: sheetLoader.top }
        height: 24
        DragHandler {
            id: handleDrag
            target: null
            xAxis.enabled: false
            property real startFraction: host.tallFraction
            onActiveChanged: {
                if (active) {
                    startFraction = host.fraction
                    return
                }
                const middle = (host.tallFraction + host.shortFraction) / 2
                host.fraction = host.fraction >= middle ? host.tallFraction : host.shortFraction
            }
            onTranslationChanged: {
                if (!active || host.height <= 0)
                    return
                const wanted = startFraction - translation.y / host.height
                host.fraction = Math.max(host.shortFraction, Math.min(host.tallFraction, wanted))
            }
        }
    }
}

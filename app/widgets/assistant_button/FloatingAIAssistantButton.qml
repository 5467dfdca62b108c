import QtQuick
import Quillmere

// The round agent face that floats over full screens. Place it as the last child of
// a full-screen container. A tap opens the agent (or runs `tapAction`), a drag moves
// it anywhere (the place is remembered for every screen and across runs), a long
// press puts it back in its corner. It fades out while something covers it.
Item {
    id: root
    anchors.fill: parent

    // 1.0 on most screens; a screen may fade the button (say, while scrolling).
    property real buttonOpacity: 1.0
    // Replaces the default tap (opening the agent) when set.
    property var tapAction: null
    // No dragging and no reset.
    property bool fixed: false
    // Safe-area insets of the screen.
    property real topInset: 0
    property real bottomInset: 0

    // Re-evaluated when the place, the custom flag or the music player changes.
    readonly property var placement: {
        AgentButtonPlacement.position
        AgentButtonPlacement.customPosition
        AgentButtonPlacement.musicPlayerVisible
        if (!AgentButtonPlacement.loaded)
            return null
        return AgentButtonPlacement.layout(width, height, topInset, bottomInset,
                                           QmScale.scaleWidth, QmScale.scaleHeight)
    }
    readonly property bool covered: AgentButtonPlacement.agentButtonCovers >= 1

    Component.onCompleted: AgentButtonPlacement.loadSavedPosition()

    Item {
        id: button
        objectName: "assistantButton"
        visible: root.placement !== null && root.placement.fits
        x: root.placement ? root.placement.x : 0
        y: root.placement ? root.placement.y : 0
        width: root.placement ? root.placement.size : 0
        height: width
        opacity: root.covered ? 0 : root.buttonOpacity
        enabled: !root.covered && root.buttonOpacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        AgentFace {
            anchors.fill: parent
            size: button.width
        }

        MouseArea {
            id: touch
            objectName: "assistantButtonTouch"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            pressAndHoldInterval: 500
            property point pressAt
            property bool dragging: false
            property bool held: false

            onPressed: function(mouse) {
                const p = mapToItem(root, mouse.x, mouse.y)
                pressAt = Qt.point(p.x, p.y)
                dragging = false
                held = false
            }
            onPositionChanged: function(mouse) {
                if (root.fixed || held)
                    return
                const p = mapToItem(root, mouse.x, mouse.y)
                const dx = p.x - pressAt.x
                const dy = p.y - pressAt.y
                if (!dragging && Math.abs(dx) + Math.abs(dy) < 4)
                    return
                if (!dragging) {
                    dragging = true
                    AgentButtonPlacement.beginDrag(root.placement)
                }
                AgentButtonPlacement.dragBy(dx, dy, root.placement)
            }
            onReleased: {
                if (dragging)
                    AgentButtonPlacement.endDrag()
            }
            onPressAndHold: {
                if (root.fixed || dragging)
                    return
                held = true
                AgentButtonPlacement.resetToDefault(root.placement)
            }
            onClicked: {
                if (dragging || held)
                    return
                const tapAction = root.tapAction
                if (typeof tapAction === "function") {
                    tapAction()
                    return
                }
                root.forceActiveFocus()
                NavigationRequests.request("agent_dock")
            }
        }
    }
}

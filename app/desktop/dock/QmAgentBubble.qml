import QtQuick
import Quillmere

// The whole window in bubble mode: the agent's face on the elevated colour inside a
// thin outline (the accent while the pointer is over it), with a red dot while an
// answer waits unread. A click opens the agent, a drag moves the window, a right
// click pops up the tray's menu.
Item {
    id: bubble
    objectName: "agentBubble"

    Rectangle {
        anchors.fill: parent
        color: QmDt.elevatedBg
    }
    Rectangle {
        objectName: "agentBubbleOutline"
        anchors.fill: parent
        anchors.margins: 1
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: pointer.hovered ? QmDt.accent : QmDt.border
        Behavior on border.color { ColorAnimation { duration: QmDt.transitionMs } }
    }
    Item {
        anchors.fill: parent
        anchors.margins: 8
        AgentFace {
            objectName: "agentBubbleFace"
            anchors.centerIn: parent
            size: 40
        }
    }
    Rectangle {
        objectName: "agentBubbleUnread"
        visible: AgentDock.unread
        width: 10
        height: 10
        radius: 5
        x: bubble.width - 6 - width
        y: 6
        color: QmDt.danger
        border.width: 2
        border.color: QmDt.elevatedBg
    }

    HoverHandler { id: pointer; cursorShape: Qt.PointingHandCursor }
    MouseArea {
        objectName: "agentBubbleArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point pressAt
        property bool dragging: false
        onPressed: (mouse) => { pressAt = Qt.point(mouse.x, mouse.y); dragging = false }
        onPositionChanged: (mouse) => {
            if (!dragging && (mouse.buttons & Qt.LeftButton)
                    && (Math.abs(mouse.x - pressAt.x) > 3 || Math.abs(mouse.y - pressAt.y) > 3)) {
                dragging = true
                DesktopWindow.startDragging()
            }
        }
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                AgentDock.popUpTrayMenu()
            else if (!dragging)
                AgentDock.run("open")
        }
    }
}

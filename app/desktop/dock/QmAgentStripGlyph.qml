import QtQuick
import Quillmere

// The agent at the end of the now-playing strip: a divider, then the agent's face,
// which grows a little under the pointer, with a red dot while an answer waits
// unread. A click opens the agent.
Item {
    id: glyph
    objectName: "agentStripGlyph"
    implicitWidth: 56
    implicitHeight: 30
    width: 56
    height: 30

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: 26
        color: QmDt.border
    }
    Item {
        id: faceBox
        x: 1 + (glyph.width - 1 - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        scale: pointer.hovered ? 1.1 : 1.0
        Behavior on scale { NumberAnimation { duration: QmDt.transitionMs; easing.type: Easing.OutCubic } }
        AgentFace {
            objectName: "agentStripFace"
            anchors.centerIn: parent
            size: 30
        }
        Rectangle {
            objectName: "agentStripUnread"
            visible: AgentDock.unread
            width: 8
            height: 8
            radius: 4
            x: faceBox.width + 1 - width
            y: -1
            color: QmDt.danger
            border.width: 1.5
            border.color: QmDt.elevatedBg
        }
    }
    HoverHandler { id: pointer; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: AgentDock.run("open") }
}

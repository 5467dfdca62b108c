import QtQuick
import Quillmere

// A 7-point dot in a status tone's colour; the "good" dot glows softly in its own colour.
Item {
    id: dot
    objectName: "agentStatusDot"
    property string tone: "idle"
    readonly property color toneColor: AgentCardColors.statusColor(tone)
    width: 7
    height: 7
    Rectangle {
        visible: dot.tone === "good"
        anchors.centerIn: parent
        width: 13; height: 13; radius: 6.5
        color: Qt.rgba(dot.toneColor.r, dot.toneColor.g, dot.toneColor.b, 0.25)
    }
    Rectangle {
        anchors.fill: parent
        radius: 3.5
        color: dot.toneColor
    }
}

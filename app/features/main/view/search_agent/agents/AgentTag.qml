import QtQuick
import Quillmere

// A small rounded label: in the accent colour when `accent`, else muted, on the same
// colour at 10 % (light) or 16 % (dark).
Rectangle {
    id: tag
    objectName: "agentTag"
    property string text: ""
    property bool accent: false
    readonly property color ink: accent ? AgentCardColors.accent : AgentCardColors.muted
    radius: 5
    color: AgentCardColors.wash(ink, 0.10, 0.16)
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 3
    width: implicitWidth
    height: implicitHeight
    Text {
        id: label
        objectName: "agentTagText"
        anchors.centerIn: parent
        text: tag.text
        color: tag.ink
        font.family: AppTheme.fontFamily
        font.pixelSize: 10
        font.weight: Font.DemiBold
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// A conversation's face with the badge of the editor it came from. Without an agent
// it is the active agent's face; with one, that agent's face (the primary agent's
// for the built-in object agents). An editor surface adds a round badge over the
// lower right corner: the editor's tint ringed in the background colour, its glyph
// in a dark ink, and its name as a tooltip after 500 ms.
Item {
    id: badged
    objectName: "agentBadgedFace"
    property real size: 20
    // The face to show: {"known", "imageUrl"} (AgentFaces.faceOf), or empty for none.
    property var agent: ({})
    property string surface: ""
    property bool circular: true
    readonly property bool hasBadge: AgentSurfaceBadge.hasBadge(surface)
    readonly property real badgeSize: AgentSurfaceBadge.badgeSize(size)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    AgentFace {
        visible: !(badged.agent && badged.agent.known)
        size: badged.size
        clipCircle: badged.circular
    }
    AgentRowFace {
        visible: !!(badged.agent && badged.agent.known)
        size: badged.size
        agentImageUrl: (badged.agent && badged.agent.imageUrl) || ""
    }
    Rectangle {
        id: badge
        objectName: "agentSurfaceBadge"
        visible: badged.hasBadge
        width: badged.badgeSize
        height: width
        radius: width / 2
        x: badged.size - width * 0.75
        y: badged.size - height * 0.75
        color: AgentSurfaceBadge.tint(badged.surface) || "transparent"
        border.width: 1.5
        border.color: AppTheme.solidBackgroundColor
        readonly property string label: AgentSurfaceBadge.label(badged.surface)
        EditorGlyph {
            anchors.centerIn: parent
            size: badge.width * 0.58
            surface: badged.surface.trim().toLowerCase()
            color: "#0B1220"
        }
        HoverHandler { id: badgeHover }
        ToolTip.visible: badgeHover.hovered
        ToolTip.delay: 500
        ToolTip.text: label
    }
}

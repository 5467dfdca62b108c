import QtQuick
import Quillmere

// A 40 × 40 circular action of the composer with an accessibility label; announced
// as disabled when it has no action. Tab reaches it while it has one (a ring shows
// round it), and Enter or Space runs it.
Rectangle {
    id: circle
    property string glyph
    property string label
    property bool enabledAction: true
    property color glyphColor: AgentChatPalette.muted
    property real glyphSize: QmScale.w(16)
    signal clicked()

    width: 40
    height: 40
    radius: 20
    color: "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.ignored: false
    Accessible.focusable: enabledAction
    Accessible.onPressAction: if (circle.enabledAction) circle.clicked()
    activeFocusOnTab: circle.enabledAction || circle.activeFocus
    Keys.onSpacePressed: if (circle.enabledAction) circle.clicked()
    Keys.onReturnPressed: if (circle.enabledAction) circle.clicked()
    Keys.onEnterPressed: if (circle.enabledAction) circle.clicked()

    QmFaIcon {
        anchors.centerIn: parent
        text: circle.glyph
        size: circle.glyphSize
        color: circle.glyphColor
    }
    TapHandler {
        enabled: circle.enabledAction
        onTapped: circle.clicked()
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: circle.radius
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: circle.activeFocus
    }
}

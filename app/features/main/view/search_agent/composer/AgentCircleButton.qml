import QtQuick
import Quillmere

// A 40 × 40 circular action of the composer with an accessibility label; announced
// as disabled when it has no action.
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
}

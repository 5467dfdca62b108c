import QtQuick
import Quillmere

// The waiting line of a live turn that has nothing to show yet: the waiting phrase
// under a slow shimmer. After 30 s it says the model is slow.
Item {
    id: line
    objectName: "activity_shimmer"
    property bool slow: false
    implicitHeight: phrase.implicitHeight + 10

    GatedShimmer {
        y: 5
        width: phrase.implicitWidth
        height: phrase.implicitHeight
        baseColor: AppTheme.textShimmer[0]
        highlightColor: AppTheme.textShimmer[AppTheme.textShimmer.length - 1]
        Text {
            id: phrase
            objectName: "waiting_phrase"
            text: line.slow ? "The model is taking longer than usual." : "Waiting for your companion."
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(12)
            font.weight: Font.Medium
            color: AgentChatPalette.light ? "#FF8A8A8A" : Qt.rgba(1, 1, 1, 0.7)
        }
    }
    Timer { interval: 30000; running: true; onTriggered: line.slow = true }
}

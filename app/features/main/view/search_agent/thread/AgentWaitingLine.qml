import QtQuick
import Quillmere

// The waiting line of a live turn that has nothing to show yet: the waiting phrase
// (slow after 30 s, offline when the backend cannot be reached) under a slow shimmer.
Item {
    id: line
    objectName: "activity_shimmer"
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
            text: words.text
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(12)
            font.weight: Font.Medium
            color: AgentChatPalette.light ? "#FF8A8A8A" : Qt.rgba(1, 1, 1, 0.7)
        }
    }
    WaitingPhrase { id: words }
}

import QtQuick
import Quillmere

// The desktop draws the app-wide player in its own frame: while a music screen's player
// is expanded, the app's full player shows it (once there is a track to show), and
// closing that full player collapses the expansion. A collapse asked for elsewhere
// closes the full player this handed it to.
Item {
    id: handOver
    visible: false
    required property MusicPlayerPlace place
    // The full player is open for this expansion.
    property bool handedToPlayer: false

    function follow() {
        if (!handOver.place.expanded) {
            if (handOver.handedToPlayer) {
                handOver.handedToPlayer = false
                if (NowPlayingController.isFullPlayerOpen)
                    NowPlayingController.collapseFullPlayer()
            }
            return
        }
        if (handOver.handedToPlayer)
            return
        if (!NowPlayingController.isFullPlayerOpen)
            NowPlayingController.openNowPlaying()
        if (NowPlayingController.isFullPlayerOpen)
            handOver.handedToPlayer = true
    }
    Component.onCompleted: follow()
    Connections {
        target: handOver.place
        function onExpandedChanged() { handOver.follow() }
    }
    Connections {
        target: NowPlayingController
        function onTrackChanged() { handOver.follow() }
        function onStateChanged() {
            if (handOver.handedToPlayer && !NowPlayingController.isFullPlayerOpen) {
                handOver.handedToPlayer = false
                handOver.place.collapse()
            }
        }
    }
}

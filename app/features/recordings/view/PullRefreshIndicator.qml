import QtQuick
import Quillmere

// The pull-to-refresh of a list (the recordings' libraries, the music library): a disc that comes down with
// the pull, starts the refresh once the list is pulled far enough, turns in the
// accent colour while the refresh runs, and fades once it is over. It sits over the
// list, not in its content.
//
// The list's overshoot alone cannot tell how far it was pulled: a list whose rows
// differ in height re-estimates its length as rows leave its cache, and that puts the
// overshoot back to nothing mid-pull. So the pointer's own travel, counted from where
// it was when the list stood at its top, starts the refresh too (twice the threshold,
// since the overshoot follows the pointer at half its pace).
Item {
    id: indicator
    objectName: "pullRefreshIndicator"
    property Flickable list
    // The disc, its rim and the turning arc; the library's card and accent colours unless told.
    property color disc: AppTheme.cardColor
    property color rim: AppTheme.cardBorderColor
    property color accent: AppTheme.accentColor
    // Work the refresh started that is still going on (a reload of the list).
    property bool busy: false
    // How far the list is pulled past its top before a refresh starts.
    property real threshold: 80
    readonly property real pull: list ? Math.max(0, list.originY - list.topMargin - list.contentY) : 0
    readonly property bool pulling: pull > 0.5
    readonly property bool atTop: list !== null && list.contentY <= list.originY - list.topMargin + 0.5
    // The list's own refresh: asked for once per pull.
    signal refresh()

    // A refresh was started and has not settled: it turns for a moment at least, so a
    // refresh that ends at once is still seen, and then for as long as the work runs.
    property bool active: false
    readonly property bool running: active
    Timer {
        id: held
        interval: 450
        onTriggered: if (!indicator.busy) indicator.active = false
    }
    onBusyChanged: if (!busy && !held.running) active = false

    // Once started, a refresh waits for the list to be let go and back at its top
    // before another pull may start one: let go while still pulled down, the list's
    // way back up would otherwise pass the threshold again and start one unasked.
    property bool armed: true
    property bool pressed: false
    property real anchorY: NaN
    onPullingChanged: if (!pulling && !pressed) armed = true
    function start() {
        if (!armed)
            return
        armed = false
        active = true
        held.restart()
        refresh()
    }
    onPullChanged: if (pull > threshold) start()
    // Where the pointer is while it is down on the list (scene y). When the press
    // begins, pass the point's position itself: a property bound to it still holds the
    // last point when `active` turns, and a tap far below it would read as a pull.
    function follow(down, sceneY) {
        pressed = down
        if (!down) {
            anchorY = NaN
            if (!pulling)
                armed = true
            return
        }
        if (!atTop) {
            anchorY = NaN
            return
        }
        if (isNaN(anchorY))
            anchorY = sceneY
        else if (sceneY - anchorY > 2 * threshold)
            start()
    }
    Connections {
        target: indicator.list
        function onMovementEnded() { if (!indicator.pressed) indicator.armed = true }
    }

    width: 40
    height: 40
    x: ((list ? list.width : 0) - width) / 2
    // Drawn down with the pull; at rest 14 below the top while it turns and fades.
    y: Math.max(running || !pulling ? 14 : -height, Math.min(pull, threshold) - height - 6)
    z: 3
    // Full while it turns; after that it fades over 200 ms.
    property real fade: 0
    onRunningChanged: {
        if (running) {
            fadeOut.stop()
            fade = 1
        } else {
            fadeOut.restart()
        }
    }
    NumberAnimation { id: fadeOut; target: indicator; property: "fade"; to: 0; duration: 200 }
    opacity: running ? 1 : Math.max(fade, Math.min(1, pull / threshold))
    visible: opacity > 0.01

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: indicator.disc
        border.color: indicator.rim
        border.width: 1
    }
    QmSpinner {
        objectName: "pullRefreshSpinner"
        anchors.centerIn: parent
        width: 22
        height: 22
        strokeWidth: 2.5
        color: indicator.accent
        running: indicator.running
        // Before the refresh starts the arc turns with the pull.
        rotation: indicator.running ? 0 : indicator.pull * 3
    }
}

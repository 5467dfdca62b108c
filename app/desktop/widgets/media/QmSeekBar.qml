import QtQuick
import Quillmere

// A thin bar that shows and sets a fraction (a playback position, a volume). A press
// takes effect at once (changed, then changeEnd); a drag reports every step through
// changed and the release through changeEnd, showing the drag position meanwhile.
// Hovered or dragged it thickens and, when enabled, shows its thumb.
Item {
    id: root
    property real value: 0
    property real thickness: 4
    property real hoverThickness: 6
    property bool hovered: area.containsMouse
    property bool dragging: false
    property real dragValue: -1
    readonly property real shown: Math.max(0, Math.min(1, dragValue >= 0 ? dragValue : value))
    readonly property bool thumbShown: enabled && (hovered || dragging)
    signal changed(real fraction)
    signal changeEnd(real fraction)

    implicitHeight: 18
    implicitWidth: 120

    function emitAt(x, end) {
        if (!enabled || width <= 0)
            return
        const f = Math.max(0, Math.min(1, x / width))
        dragValue = f
        changed(f)
        if (end) {
            changeEnd(f)
            dragValue = -1
        }
    }

    Rectangle {
        id: track
        objectName: "seekTrack"
        anchors.verticalCenter: parent.verticalCenter
        width: root.width
        height: root.hovered || root.dragging ? root.hoverThickness : root.thickness
        radius: height
        color: QmDt.borderStrong
        Behavior on height { NumberAnimation { duration: 110 } }
    }
    Rectangle {
        objectName: "seekFill"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(root.width, root.shown * root.width))
        visible: width > 0
        height: track.height
        radius: height
        color: QmDt.accent
    }
    Rectangle {
        objectName: "seekThumb"
        visible: root.thumbShown
        width: 10
        height: 10
        radius: 5
        color: QmDt.textPrimary
        anchors.verticalCenter: parent.verticalCenter
        x: Math.max(5, Math.min(root.width - 5, root.shown * root.width)) - 5
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        property real pressX: 0
        onPressed: (mouse) => { pressX = mouse.x; root.emitAt(mouse.x, true) }
        onPositionChanged: (mouse) => {
            if (!pressed || !root.enabled)
                return
            if (!root.dragging && Math.abs(mouse.x - pressX) < 3)
                return
            root.dragging = true
            root.emitAt(mouse.x, false)
        }
        onReleased: {
            if (!root.dragging)
                return
            const f = root.shown
            root.changed(f)
            root.changeEnd(f)
            root.dragValue = -1
            root.dragging = false
        }
        onCanceled: { root.dragValue = -1; root.dragging = false }
    }
}

import QtQuick
import Quillmere

// One step of a feature tour over a screen: everything but the highlighted control
// is darkened, the control is ringed with rounded corners, and the step's text stands
// in a white bubble beside it. A tap on the control is the step's own; every other
// tap is taken and does nothing.
Item {
    id: tour
    objectName: "featureTour"
    // The control the step highlights (null: no step).
    property Item target: null
    property string text: ""
    property real dim: 0.7
    // A round control is ringed with a circle.
    property bool round: false
    signal targetTapped()

    visible: target !== null
    // The control's place in this item, kept current while it moves.
    property rect hole: Qt.rect(0, 0, 0, 0)
    function place() {
        if (!target)
            return
        const p = target.mapToItem(tour, 0, 0)
        const pad = round ? 4 : 6
        hole = Qt.rect(p.x - pad, p.y - pad, target.width + 2 * pad, target.height + 2 * pad)
    }
    onTargetChanged: place()
    onWidthChanged: place()
    onHeightChanged: place()
    // Each frame, so the ring follows a control that scrolls.
    Connections {
        target: tour.visible ? tour.Window.window : null
        function onAfterAnimating() { tour.place() }
    }

    readonly property color veil: Qt.rgba(0, 0, 0, dim)
    Rectangle { x: 0; y: 0; width: parent.width; height: Math.max(0, tour.hole.y); color: tour.veil }
    Rectangle { x: 0; y: tour.hole.y + tour.hole.height; width: parent.width; height: Math.max(0, parent.height - y); color: tour.veil }
    Rectangle { x: 0; y: tour.hole.y; width: Math.max(0, tour.hole.x); height: tour.hole.height; color: tour.veil }
    Rectangle { x: tour.hole.x + tour.hole.width; y: tour.hole.y; width: Math.max(0, parent.width - x); height: tour.hole.height; color: tour.veil }
    Rectangle {
        objectName: "featureTourRing"
        x: tour.hole.x; y: tour.hole.y; width: tour.hole.width; height: tour.hole.height
        radius: tour.round ? width / 2 : 14
        color: "transparent"
        border.width: 2
        border.color: "#FFFFFF"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: (mouse) => {
            if (mouse.x >= tour.hole.x && mouse.x <= tour.hole.x + tour.hole.width
                    && mouse.y >= tour.hole.y && mouse.y <= tour.hole.y + tour.hole.height)
                tour.targetTapped()
        }
    }

    Rectangle {
        objectName: "featureTourBubble"
        readonly property bool below: tour.hole.y + tour.hole.height + height + 24 < tour.height
        x: Math.max(16, Math.min(tour.width - width - 16, tour.hole.x + tour.hole.width / 2 - width / 2))
        y: below ? tour.hole.y + tour.hole.height + 12 : tour.hole.y - height - 12
        width: Math.min(tour.width - 32, 300)
        height: bubbleText.implicitHeight + 28
        radius: 14
        color: "#FFFFFF"
        Text {
            id: bubbleText
            objectName: "featureTourText"
            x: 14; y: 14
            width: parent.width - 28
            wrapMode: Text.WordWrap
            text: tour.text
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: "#1A1A1A"
        }
    }
}

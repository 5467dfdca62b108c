import QtQuick
import Quillmere

// A one-line text 140 wide that scrolls sideways when it is wider than its box
// (decided once, after its first frame): the text, a gap of 20 and the text again,
// shifted left by the row's whole width once every 150 ms per character.
Item {
    id: box
    property string text: ""
    property color color: "white"
    property int pixelSize: 11
    property int weight: Font.Medium
    readonly property real boxWidth: 140
    property bool scrolls: false
    // How far one cycle shifts the row.
    readonly property real cycleShift: cycle.to
    property bool measured: false
    width: boxWidth
    height: first.implicitHeight
    clip: true

    // Measured once, after the first frame.
    Timer {
        interval: 16
        running: true
        onTriggered: {
            box.scrolls = first.implicitWidth > box.boxWidth
            box.measured = true
        }
    }

    Row {
        id: strip
        objectName: "reelScrollingStrip"
        spacing: 20
        Text {
            id: first
            text: box.text
            color: box.color
            font.pixelSize: box.pixelSize
            font.weight: box.weight
            width: box.scrolls ? implicitWidth : box.boxWidth
            elide: box.scrolls ? Text.ElideNone : Text.ElideRight
        }
        Text {
            visible: box.scrolls
            text: box.text
            color: box.color
            font.pixelSize: box.pixelSize
            font.weight: box.weight
        }
    }
    NumberAnimation {
        id: cycle
        target: strip
        property: "x"
        from: 0
        // Through the whole row (text, gap, text), then back to the start.
        to: -strip.width
        duration: Math.max(1, 150 * box.text.length)
        loops: Animation.Infinite
        running: box.scrolls && box.visible && AnimationPolicy.decorationAllowed
    }
}

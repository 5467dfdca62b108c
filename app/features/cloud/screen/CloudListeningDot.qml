import QtQuick
import Quillmere

// The speech pill's dot: pulsing while the dictation listens, dim otherwise.
Rectangle {
    id: dot
    property bool listening: false
    property color tint: "white"

    width: 10
    height: 10
    radius: 5
    color: dot.tint
    opacity: dot.listening ? pulse.value : 0.4

    QtObject {
        id: pulse
        property real value: 1.0
    }
    SequentialAnimation {
        running: dot.listening && dot.visible && AnimationPolicy.motionAllowed
        loops: Animation.Infinite
        NumberAnimation { target: pulse; property: "value"; from: 0.35; to: 1.0; duration: 900 }
        NumberAnimation { target: pulse; property: "value"; from: 1.0; to: 0.35; duration: 900 }
    }
}

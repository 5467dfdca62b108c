pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Over the journal while dictation runs: a dark wash rising from the bottom and a
// moving voice wave across the full width near the bottom. It takes no input, so
// every click and key goes to what lies under it; it draws only while listening.
Item {
    id: overlay
    objectName: "journalDictationOverlay"
    required property JournalComposerController composer

    anchors.fill: parent
    enabled: false
    visible: composer.listening
    z: 10

    Rectangle {
        objectName: "journalDictationWash"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: parent.height * 0.45
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0) }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.6) }
        }
    }

    // The voice wave: bars whose heights follow one travelling phase.
    Row {
        id: wave
        objectName: "journalDictationWave"
        property real phase
        readonly property int bars: 40
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 28 }
        height: 56
        spacing: 3
        NumberAnimation on phase {
            from: 0; to: Math.PI * 2
            duration: 1400
            loops: Animation.Infinite
            running: overlay.visible
        }
        Repeater {
            model: wave.bars
            Rectangle {
                id: bar
                required property int index
                readonly property real swing: 0.5 + 0.5 * Math.sin(wave.phase * 2 + bar.index * 0.55)
                                              * Math.sin(wave.phase + bar.index * 0.21)
                width: (wave.width - wave.spacing * (wave.bars - 1)) / wave.bars
                height: 6 + (wave.height - 6) * Math.abs(bar.swing)
                anchors.verticalCenter: parent.verticalCenter
                radius: width / 2
                color: bar.index % 3 === 0 ? "#FF6B6B" : bar.index % 3 === 1 ? "#8E4EC6" : "#4F8CFF"
                opacity: 0.85
            }
        }
    }
}

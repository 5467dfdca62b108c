import QtQuick
import Quillmere

// The mute button and volume slider of the bar and the full player. The shown level
// is 0 while muted; moving the slider sets the volume (above 0 it ends the mute).
Row {
    id: root
    property real sliderWidth: 76
    property real iconSize: 16
    readonly property real level: NowPlayingController.shownVolume
    spacing: 2

    NowPlayingIconButton {
        objectName: root.objectName + "Mute"
        anchors.verticalCenter: parent.verticalCenter
        size: 30
        iconSize: root.iconSize
        icon: root.level <= 0.001 ? "\uf6a9" : root.level < 0.5 ? "\uf027" : "\uf028"
        tooltip: NowPlayingController.isMuted ? "Unmute" : "Mute"
        onTapped: NowPlayingController.run("toggleMute")
    }
    QmSeekBar {
        objectName: root.objectName + "Slider"
        anchors.verticalCenter: parent.verticalCenter
        width: root.sliderWidth
        thickness: 3
        hoverThickness: 5
        value: root.level
        onChanged: (fraction) => NowPlayingController.changeVolume(fraction)
    }
}

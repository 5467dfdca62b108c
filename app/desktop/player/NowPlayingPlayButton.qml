import QtQuick
import QtQuick.Controls
import Quillmere

// The round accent play/pause button of the now-playing surfaces: a progress ring
// while the track loads, else pause while playing and play otherwise.
Item {
    id: root
    property real size: 34
    property real iconSize: 21
    property real ringInset: 9
    property real ringStroke: 2
    property real shadowAlpha: 0.3
    property bool tooltips: true
    readonly property bool playing: NowPlayingController.isPlaying
    readonly property bool loading: NowPlayingController.isLoading

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        radius: width / 2
        color: QmDt.withAlpha(QmDt.accent, 255 * root.shadowAlpha)
        scale: 1.12
        opacity: 0.6
    }
    Rectangle {
        objectName: "playButtonDisc"
        anchors.fill: parent
        radius: width / 2
        color: area.containsMouse ? Qt.lighter(QmDt.accent, 1.08) : QmDt.accent
        Behavior on color { ColorAnimation { duration: 110 } }
    }
    BusyIndicator {
        objectName: "playButtonRing"
        anchors.fill: parent
        anchors.margins: root.ringInset - 4
        running: root.loading
        visible: root.loading
    }
    Text {
        objectName: "playButtonIcon"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: root.playing ? 0 : root.iconSize * 0.08
        visible: !root.loading
        text: root.playing ? "\uf04c" : "\uf04b"
        font.family: QmDt.iconFamily
        font.weight: Font.Black
        font.pixelSize: Math.round(root.iconSize * 0.8)
        color: QmDt.onAccent
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: NowPlayingController.run("togglePlayPause")
    }
    ToolTip.visible: root.tooltips && area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: root.playing ? "Pause  (Space)" : "Play  (Space)"
}

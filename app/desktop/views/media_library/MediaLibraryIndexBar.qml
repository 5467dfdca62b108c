import QtQuick
import QtQuick.Controls
import Quillmere

// The running index job: a bar (indeterminate until the total is known), its line
// and "Stop".
Rectangle {
    id: bar
    objectName: "mediaLibraryIndexBar"
    required property MediaLibraryPage library

    height: 52
    radius: 10
    color: QmDt.panelBg
    border.width: 1
    border.color: QmDt.border

    Column {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: bar.width - 28 - stop.width - 12
        spacing: 6
        QmDtText {
            objectName: "mediaLibraryIndexLine"
            width: parent.width
            textStyle: "label"
            text: bar.library.indexLine
        }
        ProgressBar {
            objectName: "mediaLibraryIndexProgress"
            width: parent.width
            indeterminate: bar.library.indexProgress < 0
            value: Math.max(0, bar.library.indexProgress)
        }
    }
    QmGhostButton {
        id: stop
        objectName: "mediaLibraryIndexStop"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        icon: "\uf04d"
        label: "Stop"
        onTapped: bar.library.stopIndexing()
    }
}

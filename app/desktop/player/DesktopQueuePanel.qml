pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The play queue in the context rail (and in the full player's queue dialog): one row
// per track, the current one marked; a click plays that track.
Item {
    id: root
    readonly property var np: NowPlayingController

    NowPlayingEmptyPanel {
        objectName: "queueEmpty"
        anchors.centerIn: parent
        width: root.width
        visible: root.np.queue.length === 0
        icon: "\uf03a"
        title: "Nothing queued"
        message: "Play an album or playlist to build a queue."
    }
    ListView {
        ScrollBar.vertical: QmDesktopScrollBar {}
        objectName: "queueList"
        anchors.fill: parent
        visible: root.np.queue.length > 0
        clip: true
        model: root.np.queue
        spacing: 2
        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            readonly property bool current: index === root.np.currentIndex
            objectName: "queueRow" + index
            width: ListView.view.width
            height: 48
            radius: 6
            color: current ? QmDt.selected : rowArea.containsMouse ? QmDt.hover : "transparent"
            Behavior on color { ColorAnimation { duration: 110 } }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 6
                width: parent.width - 12
                spacing: 0
                Item {
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        anchors.centerIn: parent
                        text: row.current ? (root.np.isPlaying ? "\uf83e" : "\uf04c") : String(row.index + 1)
                        font.family: row.current ? QmDt.iconFamily : QmDt.fontFamily
                        font.weight: row.current ? Font.Black : Font.Medium
                        font.pixelSize: row.current ? 12 : 11.5
                        color: row.current ? QmDt.accent : QmDt.textSecondary
                    }
                }
                Item { width: 6; height: 1 }
                TrackArtwork {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 32
                    radius: 4
                    source: row.modelData.artworkSource
                }
                Item { width: 10; height: 1 }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20 - 6 - 32 - 10 - lengthText.width - 6
                    Text {
                        objectName: "queueRowTitle"
                        width: parent.width
                        text: row.modelData.title
                        elide: Text.ElideRight
                        font.family: QmDt.fontFamily
                        font.pixelSize: 13
                        font.weight: row.current ? Font.DemiBold : Font.Medium
                        color: row.current ? QmDt.accent : QmDt.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: row.modelData.artist
                        elide: Text.ElideRight
                        font.family: QmDt.fontFamily
                        font.pixelSize: 11
                        color: QmDt.textTertiary
                    }
                }
                Item { width: 6; height: 1 }
                Text {
                    id: lengthText
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.length
                    font.family: QmDt.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: QmDt.textSecondary
                }
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.np.playQueueRow(row.index)
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The chips that choose what the library lists (the home, all tracks, the recently
// played, each playlist) and the round plus that makes a new playlist.
Item {
    id: selector
    required property MusicLibraryScreen screen
    signal createRequested()
    implicitHeight: 62

    ListView {
        objectName: "musicPlaylistChips"
        x: 0
        y: 8
        width: parent.width - plus.width - 16
        height: 50
        orientation: ListView.Horizontal
        spacing: 8
        leftMargin: 16
        rightMargin: 8
        clip: true
        model: selector.screen.chips
        delegate: MusicLibChip {
            required property var modelData
            required property int index
            objectName: "musicPlaylistChip_" + index
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            label: modelData.label
            selected: modelData.selected
            onClicked: selector.screen.selectChip(modelData.key)
        }
    }
    AbstractButton {
        id: plus
        objectName: "musicCreatePlaylist"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 8 + (50 - height) / 2
        width: 32
        height: 32
        onClicked: selector.createRequested()
        background: Rectangle {
            radius: 16
            SoftShadow {
                z: -1
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.glassShadow.color
                offsetY: AppTheme.glassShadow.offsetY
                blur: AppTheme.glassShadow.blur
            }
            color: "transparent"
            // Corner to corner, from the accent at 95 % to 72 %, under its border.
            QmDiagonalFill {
                objectName: "musicCreatePlaylistFill"
                anchors.fill: parent
                radius: parent.radius
                from: Qt.alpha(QmDt.accent, 0.95)
                to: Qt.alpha(QmDt.accent, 0.72)
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 1
                border.color: Qt.alpha(QmDt.accent, 0.32)
            }
        }
        contentItem: QmFaIcon { text: "\uf067"; size: 16; color: "white" }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// One asset of the grid: its preview, its name and a meta line (kind, duration,
// size), a sparkle when it matched by description; an accent border when selected.
// A tap selects it; a double tap opens the preview.
Rectangle {
    id: tile
    required property MediaLibraryPage library
    required property string assetId
    required property string name
    required property string meta
    required property string icon
    required property bool audio
    required property string thumb
    required property bool matched
    required property bool selected
    required property bool playing

    objectName: "mediaTile_" + tile.assetId
    radius: 10
    color: QmDt.panelBg
    border.width: tile.selected ? 2 : 1
    border.color: tile.selected ? QmDt.accent : QmDt.border

    MouseArea {
        anchors.fill: parent
        onClicked: tile.library.select(tile.assetId)
        onDoubleClicked: tile.library.openPreview(tile.assetId)
    }

    MediaAssetPreview {
        id: preview
        x: 1
        y: 1
        width: tile.width - 2
        height: tile.height - 2 - info.height
        radius: 9
        assetId: tile.assetId
        icon: tile.icon
        audio: tile.audio
        thumb: tile.thumb
        playing: tile.playing
        onPlayToggled: tile.library.togglePlay(tile.assetId)
    }
    Column {
        id: info
        anchors.bottom: parent.bottom
        x: 10
        width: tile.width - 20
        height: 50
        spacing: 2
        topPadding: 6
        QmDtText {
            objectName: "mediaTileName"
            width: parent.width
            textStyle: "bodyStrong"
            text: tile.name
        }
        Row {
            width: parent.width
            spacing: 4
            QmDtText {
                objectName: "mediaTileMeta"
                width: parent.width - (spark.visible ? spark.width + 4 : 0)
                textStyle: "caption"
                text: tile.meta
            }
            QmFaIcon {
                id: spark
                objectName: "mediaTileMatched"
                visible: tile.matched
                size: 11
                color: QmDt.accent
                text: "\ue2ca"
                HoverHandler { id: sparkHover }
                ToolTip.visible: sparkHover.hovered
                ToolTip.text: "Matched by what it looks or sounds like"
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// One asset of the grid: its preview, its name and a meta line (kind, duration,
// size), a sparkle when it matched by description; an accent border when selected.
// A tap selects it; a double tap opens the preview. From the keyboard a tile is a button
// named by its asset: Space selects it, Enter opens the preview. The grid hands a tile that
// scrolled out the asset that scrolls in, so the tile is kept flat: its parts are
// placed directly, with no positioners to lay out again, no clipping, and hover
// followed only where something shows on hover; its panel is opaque but for the rim.
MediaOpaquePanel {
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
    // False for the empty cells after the last asset.
    required property bool present

    objectName: "mediaTile_" + tile.assetId
    visible: tile.present
    radius: 10
    color: QmDt.panelBg
    borderWidth: tile.selected || tile.activeFocus ? 2 : 1
    borderColor: tile.selected || tile.activeFocus ? QmDt.accent : QmDt.border

    activeFocusOnTab: tile.present || tile.activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: tile.name
    Accessible.description: tile.meta
    Accessible.selected: tile.selected
    Accessible.onPressAction: tile.library.select(tile.assetId)
    Keys.onSpacePressed: tile.library.select(tile.assetId)
    Keys.onReturnPressed: tile.library.openPreview(tile.assetId)
    Keys.onEnterPressed: tile.library.openPreview(tile.assetId)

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
        height: tile.height - 52
        radius: 9
        // A tile is at most 190 wide.
        decodeWidth: 190
        assetId: tile.assetId
        icon: tile.icon
        audio: tile.audio
        thumb: tile.thumb
        playing: tile.playing
        onPlayToggled: tile.library.togglePlay(tile.assetId)
    }
    QmDtText {
        objectName: "mediaTileName"
        x: 10
        y: tile.height - 44
        width: tile.width - 20
        textStyle: "bodyStrong"
        text: tile.name
    }
    QmDtText {
        objectName: "mediaTileMeta"
        x: 10
        y: tile.height - 23
        width: tile.width - 20 - (tile.matched ? spark.width + 4 : 0)
        textStyle: "caption"
        text: tile.meta
    }
    QmFaIcon {
        id: spark
        objectName: "mediaTileMatched"
        x: tile.width - 10 - width
        y: tile.height - 23
        visible: tile.matched
        size: 11
        color: QmDt.accent
        text: "\ue2ca"
        ToolTip.visible: sparkHover.hovered
        ToolTip.text: "Matched by what it looks or sounds like"
        HoverHandler {
            id: sparkHover
            enabled: tile.matched
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A shelf of tracks in columns of three, scrolling sideways: speed dial, pick up,
// trending (all ranked) and the avatar's picks (compact).
MusicLibSectionShell {
    id: shelf
    readonly property bool picks: section.kind === "madeFor"
    // A gauge for speed, a clock turning back for history, a rising arrow for trending,
    // the wand for the avatar's picks.
    glyph: ({ speedDial: "\uf625", pickUp: "\uf1da", trending: "\ue098", madeFor: "\uf0d0" })[section.kind] || "\uf001"
    tintedGround: section.kind === "pickUp" || section.kind === "trending" || section.kind === "madeFor"
    tint: section.tint === "lightBlue" ? "#4fc3f7" : section.tint === "purple" ? "#9c27b0" : QmDt.accent

    ListView {
        objectName: "musicShelf_" + shelf.section.kind
        width: shelf.width - 52
        x: -14
        height: shelf.picks ? 240 : 3 * 76 + 12
        orientation: ListView.Horizontal
        leftMargin: 14
        rightMargin: 14
        spacing: 10
        clip: true
        model: shelf.section.columns || []
        delegate: Column {
            id: column
            required property var modelData
            required property int index
            width: shelf.picks ? 220 : 240
            spacing: 6
            Repeater {
                model: column.modelData
                delegate: MusicLibTile {
                    required property var modelData
                    required property int index
                    objectName: "musicTile_" + shelf.section.kind + "_" + (column.index * 3 + index)
                    width: column.width
                    tile: modelData
                    screen: shelf.screen
                    ranked: !shelf.picks
                    compact: shelf.picks
                    onTapped: shelf.screen.playSectionTrack(shelf.sectionIndex, column.index * 3 + index)
                }
            }
        }
    }
}

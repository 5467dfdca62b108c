// qmllint disable unqualified
// The shelf makes the cards from its own Loaders: Qt 6.4 cannot make a bound component
// outside the file that holds it, so the card reads the section's id and its `index`
// unqualified.
import QtQuick
import Quillmere

// One section of the Explore page: its header and a shelf of its cards, then 32 of
// space; a section without cards takes no room at all. The shelf starts at its
// beginning, with the forward arrow offered while the pointer is over it.
Column {
    id: section
    property string title: ""
    property string subtitle: ""
    // The cards: maps with "title", "subtitle", "picture" and, for avatars, "userId"
    // and "verified".
    property var items: []
    property real cardWidth: 176
    property real shelfHeight: 248
    property string hoverIcon: "\uf04b"
    property bool circular: false
    property real aspectRatio: 1
    // Track artwork in place of a plain picture (the person's own tracks).
    property bool trackArtwork: false
    property bool verifiedMarks: false
    signal opened(int index)
    // The section's title, which the page brings into sight with a card or arrow the keys
    // reach on its shelf.
    readonly property Item keysHeading: sectionHeader

    visible: items.length > 0
    height: visible ? implicitHeight : 0
    spacing: 0
    QmSectionHeader {
        id: sectionHeader
        objectName: section.objectName + "Header"
        x: 32
        width: parent.width - 64
        title: section.title
        subtitle: section.subtitle
    }
    QmShelf {
        id: shelf
        objectName: section.objectName + "Shelf"
        x: 24
        width: parent.width - 48
        height: section.shelfHeight
        itemCount: section.items.length
        itemWidth: section.cardWidth
        gap: 16
        delegate: QmMediaCard {
            id: card
            // The shelf hands each card its place in the row as `index`.
            readonly property int place: index
            readonly property var entry: section.items[card.place] || ({})
            objectName: section.objectName + "Card_" + card.place
            title: card.entry.title || ""
            subtitle: card.entry.subtitle || ""
            imageUrl: section.trackArtwork ? "" : (card.entry.picture || "")
            hoverIcon: section.hoverIcon
            circular: section.circular
            aspectRatio: section.aspectRatio
            trackArtwork: section.trackArtwork
            artworkSource: section.trackArtwork ? (card.entry.picture || "") : ""
            verifiedUserId: section.verifiedMarks ? (card.entry.userId || "") : ""
            verifiedKnown: section.verifiedMarks ? card.entry.verified : false
            onTapped: section.opened(card.place)
            onKeyboardFocusChanged: if (keyboardFocus) shelf.reveal(card.place)
        }
    }
    Item { width: 1; height: 32 }
}

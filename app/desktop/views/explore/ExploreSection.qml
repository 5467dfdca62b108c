import QtQuick
import Quillmere

// One section of the Explore page: its header and a shelf of its cards, then 32 of
// space. A section without cards takes no room at all. A card finds its place in
// `items` through its Loader's `index` (its parent's).
Column {
    id: section
    property string title: ""
    property string subtitle: ""
    property var items: []
    property real cardWidth: 176
    property real shelfHeight: 248
    property Component card

    visible: items.length > 0
    height: visible ? implicitHeight : 0
    spacing: 0
    QmSectionHeader {
        objectName: section.objectName + "Header"
        x: 32
        width: parent.width - 64
        title: section.title
        subtitle: section.subtitle
    }
    QmShelf {
        objectName: section.objectName + "Shelf"
        x: 24
        width: parent.width - 48
        height: section.shelfHeight
        itemCount: section.items.length
        itemWidth: section.cardWidth
        delegate: section.card
    }
    Item { width: 1; height: 32 }
}

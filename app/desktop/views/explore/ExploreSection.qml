pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One section of the Explore page: its header and a shelf of its cards, then 32 of
// space; a section without cards takes no room at all. The shelf starts at its
// beginning; pointing at it offers a round arrow on each side there is more to see,
// which moves it by the visible width less one card.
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
    Item {
        id: shelf
        objectName: section.objectName + "Shelf"
        x: 24
        width: parent.width - 48
        height: section.shelfHeight
        readonly property real gap: 16
        readonly property bool atStart: list.contentX <= 4
        readonly property bool atEnd: list.contentX >= Math.max(0, list.contentWidth - list.width) - 4

        function nudge(direction) {
            const max = Math.max(0, list.contentWidth - list.width)
            const step = Math.max(section.cardWidth, Math.min(2000, list.width - section.cardWidth))
            scroll.to = Math.max(0, Math.min(max, list.contentX + step * direction))
            scroll.restart()
        }

        HoverHandler { id: hover }

        ListView {
            id: list
            anchors.fill: parent
            orientation: ListView.Horizontal
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: section.items
            delegate: Item {
                id: cell
                required property var modelData
                required property int index
                width: section.cardWidth + shelf.gap
                height: list.height
                QmMediaCard {
                    id: card
                    objectName: section.objectName + "Card_" + cell.index
                    width: section.cardWidth
                    height: parent.height
                    title: cell.modelData.title || ""
                    subtitle: cell.modelData.subtitle || ""
                    imageUrl: section.trackArtwork ? "" : (cell.modelData.picture || "")
                    hoverIcon: section.hoverIcon
                    circular: section.circular
                    aspectRatio: section.aspectRatio
                    trackArtwork: section.trackArtwork
                    artworkSource: section.trackArtwork ? (cell.modelData.picture || "") : ""
                    verifiedUserId: section.verifiedMarks ? (cell.modelData.userId || "") : ""
                    verifiedKnown: section.verifiedMarks ? cell.modelData.verified : false
                    onTapped: section.opened(cell.index)
                }
            }
        }
        NumberAnimation { id: scroll; target: list; property: "contentX"; duration: 320; easing.type: Easing.OutCubic }

        Repeater {
            model: [-1, 1]
            delegate: Rectangle {
                id: arrow
                required property int modelData
                objectName: section.objectName + (modelData < 0 ? "Back" : "Forward")
                readonly property bool shown: hover.hovered && (modelData < 0 ? !shelf.atStart : !shelf.atEnd)
                width: 38
                height: 38
                radius: 19
                x: modelData < 0 ? 4 : shelf.width - width - 4
                y: (shelf.height - height) / 2 - 24
                color: QmDt.elevatedBg
                border.width: 1
                border.color: QmDt.borderStrong
                opacity: shown ? 1 : 0
                enabled: shown
                Behavior on opacity { NumberAnimation { duration: 110 } }
                QmFaIcon {
                    anchors.centerIn: parent
                    text: arrow.modelData < 0 ? "\uf053" : "\uf054"
                    size: 16
                    color: QmDt.textPrimary
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: shelf.nudge(arrow.modelData)
                }
            }
        }
    }
    Item { width: 1; height: 32 }
}

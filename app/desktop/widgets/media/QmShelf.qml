pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A horizontally scrolling row of cards, each itemWidth wide and gap apart, with round
// arrow buttons at both ends that show on hover while there is more to see that way.
// An arrow moves by the visible width less one item (one item at least, 2000 at most).
Item {
    id: root
    property int itemCount: 0
    property Component delegate
    property real itemWidth: 176
    property real gap: 16
    property bool hovered: hover.hovered
    property bool atStart: true
    property bool atEnd: false
    // The keys are on a card or an arrow of this shelf: the arrows show then as under the
    // pointer, so Tab reaches them and Space or Enter moves the row.
    readonly property bool keysInside: holdsKeys(Window.activeFocusItem)

    implicitHeight: 248

    // Scrolls the row so the item at index is whole in sight (a card the keys reached).
    function reveal(index) {
        if (index < 0 || index >= itemCount)
            return
        scroll.stop()
        list.positionViewAtIndex(index, ListView.Contain)
    }

    function holdsKeys(item) {
        for (let at = item; at; at = at.parent) {
            if (at === root)
                return true
        }
        return false
    }

    function nudge(direction) {
        const max = Math.max(0, list.contentWidth - list.width)
        const step = Math.max(itemWidth, Math.min(2000, list.width - itemWidth))
        scroll.to = Math.max(0, Math.min(max, list.contentX + step * direction))
        scroll.restart()
    }

    HoverHandler { id: hover }

    ListView {
        id: list
        objectName: "shelfList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        clip: true
        model: root.itemCount
        boundsBehavior: Flickable.StopAtBounds
        // Every card of the row is kept made, not only those in sight: Tab goes through the
        // cards in the order they are made, so a card let go and made again as the row
        // moves back would come last, and a screen reader lists the whole row.
        cacheBuffer: Math.max(0, root.itemCount * (root.itemWidth + root.gap))
        delegate: Item {
            id: cell
            required property int index
            width: root.itemWidth + root.gap
            height: list.height
            Loader {
                width: root.itemWidth
                height: parent.height
                sourceComponent: root.delegate
                property int index: cell.index
            }
        }
        // The ends are found again when the row moves and when its cards or its width
        // change: a row whose cards all fit is at both ends, with no arrow to offer.
        function findEnds() {
            const max = Math.max(0, contentWidth - width)
            const start = contentX <= 4
            const end = contentX >= max - 4
            if (start !== root.atStart) root.atStart = start
            if (end !== root.atEnd) root.atEnd = end
        }
        onContentXChanged: findEnds()
        onContentWidthChanged: findEnds()
        onWidthChanged: findEnds()
    }
    NumberAnimation { id: scroll; target: list; property: "contentX"; duration: 320; easing.type: Easing.OutCubic }

    Repeater {
        model: [-1, 1]
        // A round button that floats over the row: its two shadows, its outlined disc and
        // the chevron, inside a hoverable that shows no wash of its own. It shows while the
        // pointer is over the row or the keys are in it and fades out otherwise.
        // An arrow is a stop for Tab and Shift+Tab alike while the row has more to see
        // its way, whether or not it shows yet: the keys arriving on it show it (they
        // are then inside the shelf), so the keys meet the same stops going either way
        // and a row left scrolled along offers its way back to the keys coming back.
        delegate: QmHoverable {
            id: arrow
            required property int modelData
            objectName: modelData < 0 ? "shelfLeft" : "shelfRight"
            readonly property bool more: modelData < 0 ? !root.atStart : !root.atEnd
            // An arrow that has the keys stays while it has them, even at its end of the row.
            readonly property bool shown: (root.hovered || root.keysInside) && enabled
            width: 38
            height: 38
            radius: 19
            x: modelData < 0 ? 4 : root.width - width - 4
            anchors.verticalCenter: parent.verticalCenter
            hoverColor: "transparent"
            accessibleName: modelData < 0 ? "Scroll back" : "Scroll on"
            ringInset: -2
            opacity: shown ? 1 : 0
            enabled: more || activeFocus
            Behavior on opacity { NumberAnimation { duration: QmDt.transitionMs } }
            onTapped: root.nudge(arrow.modelData)
            Repeater {
                model: QmDt.floatShadow
                SoftShadow {
                    required property var modelData
                    required property int index
                    objectName: "shelfArrowShadow_" + index
                    width: 38
                    height: 38
                    radius: 19
                    color: modelData.color
                    offsetX: modelData.offsetX
                    offsetY: modelData.offsetY
                    blur: modelData.blur
                    layers: modelData.blur > 10 ? 6 : 3
                }
            }
            Rectangle {
                objectName: "shelfArrowDisc"
                width: 38
                height: 38
                radius: 19
                color: QmDt.elevatedBg
                border.width: 1
                border.color: QmDt.borderStrong
                Text {
                    anchors.centerIn: parent
                    text: arrow.modelData < 0 ? "\uf053" : "\uf054"
                    font.family: QmDt.iconFamily
                    font.weight: Font.Black
                    font.pixelSize: 16
                    color: QmDt.textPrimary
                }
            }
        }
    }
}

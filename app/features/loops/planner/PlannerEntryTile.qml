// The kind icon is a component of its own, which bound components cannot be (Qt 6.4
// refuses to make them there), so it reaches the tile unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// One planner entry: its kind's faint tint over the card colour with a 3-pixel edge in
// the kind's colour (red when late), the title on at most two lines (struck through
// and the tile at 62 % when done), the time, and the card's check. The full form is
// one row (check or kind icon, title, time; a visit: icon, title over its range); the
// compact form (the week view) puts the time or "All day" and the check above the
// title. A tap opens the entry, a tap on the check marks the card done or open again;
// a tile that carries a card (not a finished repeat) can be dragged onto an hour row
// or a board column.
//
// A busy day shows dozens of tiles, so a tile is a handful of plain items laid out by
// its form; the tick and the kind icon are made only when shown.
Rectangle {
    id: tile
    required property var entry
    required property PlannerRailModel rail
    required property PlannerDragGhost ghost
    property bool compact: false
    // The tile drawn under the pointer while its card is dragged: it is not held and
    // takes no presses.
    property bool picture: false

    readonly property color kindColor: PlannerKinds.color(entry.kind)
    readonly property bool held: !picture && ghost.dragging && ghost.cardId === entry.cardId && entry.draggable
    readonly property bool ranged: !compact && entry.hasEnd
    readonly property bool checkShown: entry.check !== "none" && !ranged
    readonly property bool iconShown: !compact && !checkShown
    readonly property bool ticked: entry.check === "fixed" || entry.done
    readonly property bool timeAtEnd: !compact && !ranged && entry.timed
    readonly property real checkSize: compact ? 18 : 22
    readonly property real lead: compact ? 9 : 44

    objectName: "planner_tile_" + entry.id
    implicitHeight: compact ? 27 + title.implicitHeight + 6
                            : Math.max(40, title.implicitHeight + (ranged ? 2 + time.implicitHeight : 0) + 14)
    radius: 10
    color: Qt.tint(AppTheme.cardColor, Qt.rgba(kindColor.r, kindColor.g, kindColor.b, 0.10))
    opacity: held ? 0.3 : (entry.done ? 0.62 : 1)

    Rectangle {
        objectName: "planner_tile_edge"
        width: 3
        height: parent.height
        radius: 1.5
        color: tile.entry.overdue ? PlannerKinds.lateColor(AppTheme.isLightMode) : tile.kindColor
    }

    Rectangle {
        id: check
        objectName: "planner_check"
        visible: tile.checkShown
        x: tile.compact ? tile.width - 8 - width : 12
        y: tile.compact ? 5 : (tile.height - height) / 2
        width: tile.checkSize
        height: tile.checkSize
        radius: width / 2
        color: tile.ticked ? AppTheme.successColor : "transparent"
        border.width: tile.ticked ? 0 : 1.5
        border.color: AppTheme.textHint
        Loader {
            active: tile.checkShown && tile.ticked
            anchors.centerIn: parent
            scale: tile.compact ? 0.8 : 1
            sourceComponent: tick
        }
    }
    Component {
        id: tick
        // The tick, drawn as two strokes.
        Item {
            width: 12
            height: 12
            Rectangle {
                x: 0.5
                y: 6.5
                width: 5.5
                height: 2
                radius: 1
                rotation: 45
                antialiasing: true
                color: "white"
            }
            Rectangle {
                x: 3.2
                y: 5
                width: 9.5
                height: 2
                radius: 1
                rotation: -50
                antialiasing: true
                color: "white"
            }
        }
    }
    Loader {
        active: tile.iconShown
        x: 14
        y: (tile.height - 18) / 2
        sourceComponent: QmIcon {
            size: 18
            color: tile.kindColor
            markup: PlannerKinds.icon(tile.entry.kind)
        }
    }

    Text {
        id: title
        objectName: "planner_tile_title"
        x: tile.lead
        y: tile.compact ? 27 : (tile.height - height - (tile.ranged ? 2 + time.height : 0)) / 2
        width: tile.width - x - (tile.compact ? 6 : 10) - (tile.timeAtEnd ? time.implicitWidth + 10 : 0)
        text: tile.entry.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.strikeout: tile.entry.done
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: tile.compact ? 12 : 13
        font.weight: Font.DemiBold
    }
    Text {
        id: time
        objectName: tile.compact ? "planner_tile_compact_time" : tile.ranged ? "planner_tile_range" : "planner_tile_time"
        visible: tile.compact || tile.ranged || tile.entry.timed
        x: tile.compact || tile.ranged ? tile.lead : tile.width - 10 - implicitWidth
        y: tile.compact ? 5 + (18 - height) / 2 : tile.ranged ? title.y + title.height + 2 : (tile.height - height) / 2
        text: tile.compact ? tile.entry.compactTime : tile.entry.time
        textFormat: Text.PlainText
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: tile.compact ? 11 : 12
        font.weight: tile.compact ? Font.DemiBold : Font.Normal
    }

    MouseArea {
        id: press
        enabled: !tile.picture
        anchors.fill: parent
        property point from
        property bool moving: false
        // A tile that carries a card keeps the press from the list around it, so that
        // dragging it moves the card rather than the list.
        preventStealing: tile.entry.draggable
        cursorShape: Qt.PointingHandCursor
        function onCheck(x, y) {
            return tile.checkShown && x >= check.x - 4 && x <= check.x + check.width + 4
                   && y >= check.y - 4 && y <= check.y + check.height + 4
        }
        onPressed: (mouse) => { from = Qt.point(mouse.x, mouse.y); moving = false }
        onPositionChanged: (mouse) => {
            const scene = mapToItem(null, mouse.x, mouse.y)
            if (!moving && tile.entry.draggable
                    && Math.abs(mouse.x - from.x) + Math.abs(mouse.y - from.y) > 6) {
                moving = true
                tile.ghost.begin(tile.entry, scene.x, scene.y)
            } else if (moving) {
                tile.ghost.moveTo(scene.x, scene.y)
            }
        }
        onReleased: (mouse) => {
            if (moving) {
                moving = false
                tile.ghost.finish()
            } else if (onCheck(mouse.x, mouse.y)) {
                if (tile.entry.check === "toggle")
                    tile.rail.toggleDone(tile.entry.id)
            } else {
                tile.rail.openEntry(tile.entry.id)
            }
        }
        onCanceled: if (moving) { moving = false; tile.ghost.finish() }
    }
}

import QtQuick
import Quillmere

// One planner entry: its kind's faint tint over the card colour with a 3-pixel edge in
// the kind's colour (red when late), the title on at most two lines (struck through
// and the tile at 62 % when done), the time, and the card's check. The full form is
// one row; the compact form (the week view) puts the time or "All day" and the check
// above the title. A tap opens the entry; a tile that carries a card (not a finished
// repeat) can be dragged onto an hour row or a board column.
Rectangle {
    id: tile
    required property var entry
    required property PlannerRailModel rail
    required property PlannerDragGhost ghost
    property bool compact: false

    readonly property color kindColor: PlannerKinds.color(entry.kind)
    readonly property bool held: ghost.dragging && ghost.cardId === entry.cardId && entry.draggable

    objectName: "planner_tile_" + entry.id
    implicitHeight: compact ? compactBody.implicitHeight + 12 : Math.max(40, fullBody.implicitHeight + 14)
    radius: 10
    color: Qt.tint(AppTheme.cardColor, Qt.rgba(kindColor.r, kindColor.g, kindColor.b, 0.10))
    opacity: held ? 0.3 : (entry.done ? 0.62 : 1)

    Rectangle {
        objectName: "planner_tile_edge"
        x: 0
        y: 0
        width: 3
        height: parent.height
        radius: 1.5
        color: tile.entry.overdue ? PlannerKinds.lateColor(AppTheme.isLightMode) : tile.kindColor
    }

    MouseArea {
        id: press
        anchors.fill: parent
        property point from
        property bool moving: false
        // A tile that carries a card keeps the press from the list around it, so that
        // dragging it moves the card rather than the list.
        preventStealing: tile.entry.draggable
        cursorShape: Qt.PointingHandCursor
        onPressed: (mouse) => { from = Qt.point(mouse.x, mouse.y); moving = false }
        onPositionChanged: (mouse) => {
            const scene = mapToItem(null, mouse.x, mouse.y)
            if (!moving && tile.entry.draggable
                    && Math.abs(mouse.x - from.x) + Math.abs(mouse.y - from.y) > 6) {
                moving = true
                tile.ghost.begin(tile.entry.cardId, tile.entry.title, tile.kindColor, scene.x, scene.y)
            } else if (moving) {
                tile.ghost.moveTo(scene.x, scene.y)
            }
        }
        onReleased: {
            if (moving) {
                moving = false
                tile.ghost.finish()
            } else {
                tile.rail.openEntry(tile.entry.id)
            }
        }
        onCanceled: if (moving) { moving = false; tile.ghost.finish() }
    }

    component Check: Item {
        id: check
        required property var entry
        required property PlannerRailModel rail
        readonly property bool ticked: entry.check === "fixed" || entry.done
        visible: entry.check !== "none"
        width: 22
        height: 22
        Rectangle {
            anchors.fill: parent
            radius: 11
            color: check.ticked ? AppTheme.successColor : "transparent"
            border.width: check.ticked ? 0 : 1.5
            border.color: AppTheme.textHint
        }
        QmIcon {
            anchors.centerIn: parent
            visible: check.ticked
            size: 14
            color: "white"
            markup: '<path d="M20 6 9 17l-5-5"/>'
        }
        MouseArea {
            objectName: "planner_check"
            anchors.fill: parent
            anchors.margins: -4
            enabled: check.entry.check === "toggle"
            onClicked: check.rail.toggleDone(check.entry.id)
        }
    }

    component Title: Text {
        required property var entry
        text: entry.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.strikeout: entry.done
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    // The full form: [check or icon] title [time], or icon, title over the range.
    Row {
        id: fullBody
        visible: !tile.compact
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 22
        spacing: 10
        readonly property bool ranged: tile.entry.hasEnd
        Check {
            id: fullCheck
            anchors.verticalCenter: parent.verticalCenter
            entry: tile.entry
            rail: tile.rail
            visible: !fullBody.ranged && tile.entry.check !== "none"
        }
        QmIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: fullBody.ranged || tile.entry.check === "none"
            size: 18
            color: tile.kindColor
            markup: PlannerKinds.icon(tile.entry.kind)
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: fullBody.width - 32 - (timeText.visible ? timeText.width + 10 : 0)
            spacing: 2
            Title {
                objectName: "planner_tile_title"
                width: parent.width
                entry: tile.entry
            }
            Text {
                objectName: "planner_tile_range"
                visible: fullBody.ranged
                text: tile.entry.time
                textFormat: Text.PlainText
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
        Text {
            id: timeText
            objectName: "planner_tile_time"
            anchors.verticalCenter: parent.verticalCenter
            visible: !fullBody.ranged && tile.entry.timed
            text: tile.entry.time
            textFormat: Text.PlainText
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }

    // The compact form: the time or "All day" and the check, the title under them.
    Column {
        id: compactBody
        visible: tile.compact
        x: 9
        y: 6
        width: parent.width - 15
        spacing: 3
        Item {
            width: parent.width
            height: Math.max(compactTime.implicitHeight, compactCheck.visible ? 18 : 0)
            Text {
                id: compactTime
                objectName: "planner_tile_compact_time"
                anchors.verticalCenter: parent.verticalCenter
                text: tile.entry.compactTime
                textFormat: Text.PlainText
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            Check {
                id: compactCheck
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                scale: 0.8
                entry: tile.entry
                rail: tile.rail
            }
        }
        Title {
            width: parent.width
            entry: tile.entry
            font.pixelSize: 12
        }
    }
}

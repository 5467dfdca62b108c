import QtQuick
import Quillmere

// The picture of a planner tile being dragged: the tile itself, 200 wide at 90 %
// opacity, held 80 left of and 14 above the pointer. It carries the card's id to
// whatever takes a dragged card (the day view's hour rows, the board's columns and
// rails).
Item {
    id: ghost
    objectName: "planner_drag"
    required property PlannerRailModel rail
    property string cardId: ""
    // The entry of the tile last dragged (its picture is made only while dragging).
    property var entry: null
    readonly property bool dragging: Drag.active

    // Starts dragging the entry's card from a point of the scene.
    function begin(dragged, sceneX, sceneY) {
        entry = dragged
        cardId = dragged.cardId
        moveTo(sceneX, sceneY)
        visible = true
        Drag.active = true
    }
    function moveTo(sceneX, sceneY) {
        const p = parent.mapFromItem(null, sceneX, sceneY)
        x = p.x - 80
        y = p.y - 14
    }
    // Drops the card where the pointer is; gives whether something took it.
    function finish() {
        const taken = Drag.drop() !== Qt.IgnoreAction
        visible = false
        cardId = ""
        return taken
    }

    visible: false
    width: 200
    height: picture.height
    z: 1000
    opacity: 0.9
    Drag.keys: ["card"]
    Drag.hotSpot.x: 80
    Drag.hotSpot.y: 14

    // The tile names this type, so its picture is loaded by address (a type of the
    // module cannot hold the type that holds it).
    Loader {
        id: picture
        objectName: "planner_drag_tile"
        width: ghost.width
    }
    onVisibleChanged: {
        if (visible && entry !== null)
            picture.setSource(Qt.resolvedUrl("PlannerEntryTile.qml"),
                              { width: ghost.width, entry: ghost.entry, rail: ghost.rail, ghost: ghost, picture: true })
        else
            picture.source = ""
    }
}

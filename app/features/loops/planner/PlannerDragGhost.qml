import QtQuick
import Quillmere

// The picture of a planner tile being dragged: the tile 200 wide at 90 % opacity, held
// 80 left of and 14 above the pointer. It carries the card's id to whatever takes a
// dragged card (the day view's hour rows, the board's columns and rails).
Rectangle {
    id: ghost
    objectName: "planner_drag"
    property string cardId: ""
    property string title: ""
    property color kindColor: "transparent"
    readonly property bool dragging: Drag.active

    // Starts dragging the card from a point of the scene.
    function begin(card, text, tint, sceneX, sceneY) {
        cardId = card
        title = text
        kindColor = tint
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
    height: 44
    z: 1000
    radius: 10
    opacity: 0.9
    color: AppTheme.cardColorElevated
    border.color: AppTheme.cardBorderColor
    Drag.keys: ["card"]
    Drag.hotSpot.x: 80
    Drag.hotSpot.y: 14

    Rectangle {
        width: 3
        height: parent.height - 12
        x: 0
        y: 6
        radius: 1.5
        color: ghost.kindColor
    }
    Text {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 10
        verticalAlignment: Text.AlignVCenter
        text: ghost.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
}

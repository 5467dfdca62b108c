import QtQuick
import Quillmere

// The board's filter bar above the board: the "who" chips of the page's controller
// (everyone, the person, the agents, the avatars, each with its open cards), inset 24
// left and right, 14 above and 10 below. A tap sets the controller's filter.
Item {
    id: bar
    objectName: "board_filter_bar"

    // The page's LoopsController.
    property QtObject controller: null
    readonly property BoardFilterBarModel model: who

    implicitHeight: 14 + chips.height + 10

    BoardFilterBarModel {
        id: who
        controller: bar.controller
    }

    WhoChipRow {
        id: chips
        x: 24
        y: 14
        width: Math.max(0, bar.width - 48)
        choices: who.choices
        onTapped: id => who.tap(id)
    }
}

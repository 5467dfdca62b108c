pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The moves the storyteller offers, in one horizontal strip 112 high: three
// placeholders while the moves are coming, else one card per move and the "Let it
// unfold" card; nothing on an empty thread that waits for no moves.
Item {
    id: bar
    property var moves: []
    property bool pending: false
    property bool enabledMoves: true
    property bool hasBeats: false
    property color ink: ChatPalette.ink
    property color theirs: ChatPalette.theirs

    signal picked(int index)
    signal edited(int index)
    signal unfolded()

    readonly property bool empty: !pending && moves.length === 0 && !hasBeats
    readonly property bool placeholders: pending && moves.length === 0
    objectName: "storyMovesBar"
    visible: !empty
    implicitHeight: empty ? 0 : 112

    ListView {
        id: strip
        objectName: "storyMovesStrip"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A new set of moves starts at its beginning.
        readonly property string identity: bar.moves.length > 0 ? bar.moves[0].text : (bar.pending ? "pending" : "")
        onIdentityChanged: positionViewAtBeginning()
        model: bar.placeholders ? 3 : bar.moves.length + 1
        // Every card of the strip is kept made (a turn offers a few moves): Tab goes
        // through the cards in the order they are made, so a card let go and made again
        // as the strip moved would be met out of order going back.
        cacheBuffer: Math.max(0, count * 250)
        delegate: Item {
            id: slot
            required property int index
            // A card the keys reach is scrolled wholly into the strip.
            function revealed(focused: bool) {
                if (focused)
                    strip.positionViewAtIndex(slot.index, ListView.Contain)
            }
            readonly property bool isMove: !bar.placeholders && index < bar.moves.length
            readonly property var move: isMove && bar.moves[index] ? bar.moves[index] : ({ text: "", label: "", tint: "transparent" })
            width: bar.placeholders || isMove ? 232 : 108
            height: 112

            // A placeholder while the moves are on their way.
            // It shimmers from the bubble colour at 60 % to it at 95 %; the software scene
            // graph cannot draw the sweep, so there it stays at 60 %.
            Item {
                id: placeholder
                objectName: "storyMovePlaceholder"
                visible: bar.placeholders
                anchors.fill: parent
                readonly property bool sweeps: GraphicsInfo.api !== GraphicsInfo.Software
                Rectangle {
                    objectName: "storyMovePlaceholderCard"
                    visible: !placeholder.sweeps
                    anchors.fill: parent
                    radius: 16
                    color: Qt.rgba(bar.theirs.r, bar.theirs.g, bar.theirs.b, 0.6)
                }
                GatedShimmer {
                    objectName: "storyMovePlaceholderShimmer"
                    visible: placeholder.sweeps
                    anchors.fill: parent
                    baseColor: Qt.rgba(bar.theirs.r, bar.theirs.g, bar.theirs.b, 0.6)
                    highlightColor: Qt.rgba(bar.theirs.r, bar.theirs.g, bar.theirs.b, 0.95)
                    Rectangle {
                        width: placeholder.width
                        height: placeholder.height
                        radius: 16
                        color: "white"
                    }
                }
            }

            // A move: its card casts a shadow in the move's energy colour.
            SoftShadow {
                objectName: "storyMoveShadow"
                visible: slot.isMove
                anchors.fill: moveCard
                radius: moveCard.radius
                opacity: moveCard.opacity
                offsetY: 4
                blur: 14
                color: Qt.rgba(moveCard.tint.r, moveCard.tint.g, moveCard.tint.b, AppTheme.isLightMode ? 0.10 : 0.16)
            }
            Rectangle {
                id: moveCard
                objectName: "storyMoveCard"
                visible: slot.isMove
                anchors.fill: parent
                property string moveText: slot.move.text
                readonly property color tint: slot.move.tint
                radius: 16
                opacity: bar.enabledMoves ? 1 : 0.55
                color: Qt.rgba(bar.theirs.r, bar.theirs.g, bar.theirs.b, AppTheme.isLightMode ? 0.97 : 0.9)
                border.width: 1
                border.color: Qt.rgba(tint.r, tint.g, tint.b, AppTheme.isLightMode ? 0.55 : 0.4)
                Column {
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 6
                    Text {
                        objectName: "storyMoveText"
                        width: parent.width
                        text: moveCard.moveText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        lineHeight: 1.35
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                        color: bar.ink
                    }
                    // The move's energy: a glowing dot in its colour, named for screen readers.
                    EnergyTag {
                        objectName: "storyMoveEnergy"
                        energy: slot.move && slot.move.energy ? slot.move.energy : ""
                        tint: moveCard.tint
                        word: slot.move ? slot.move.label : ""
                    }
                }
                // A move is a button named by its words (its energy as the description);
                // a long press puts it into the composer instead.
                QmTapArea {
                    objectName: "storyMoveTap"
                    anchors.fill: parent
                    ringRadius: 16
                    enabled: bar.enabledMoves && slot.isMove
                    name: slot.move ? (slot.move.text || "") : ""
                    description: slot.move ? (slot.move.label || "") : ""
                    onTapped: bar.picked(slot.index)
                    onPressAndHold: bar.edited(slot.index)
                    onActiveFocusChanged: slot.revealed(activeFocus)
                }
            }

            // Let it unfold.
            Rectangle {
                objectName: "storyUnfoldCard"
                visible: !bar.placeholders && !slot.isMove
                anchors.fill: parent
                radius: 16
                color: "transparent"
                opacity: bar.enabledMoves ? 1 : 0.55
                border.width: 1
                border.color: Qt.rgba(AppTheme.textHint.r, AppTheme.textHint.g, AppTheme.textHint.b, 0.45)
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 6
                    QmIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 20
                        color: bar.ink
                        markup: '<path d="M4 6l8 6-8 6zM12 6l8 6-8 6z"/>'
                    }
                    Text {
                        objectName: "storyUnfoldText"
                        width: parent.width
                        text: "Let it unfold"
                        horizontalAlignment: Text.AlignHCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: bar.ink
                    }
                }
                QmTapArea {
                    objectName: "storyUnfoldTap"
                    anchors.fill: parent
                    ringRadius: 16
                    enabled: bar.enabledMoves
                    name: "Let it unfold"
                    onTapped: bar.unfolded()
                    onActiveFocusChanged: slot.revealed(activeFocus)
                }
            }
        }
    }
}

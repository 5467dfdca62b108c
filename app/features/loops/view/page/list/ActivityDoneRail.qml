pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// What was done today, beside the desk: folded, a 44-wide strip reading "Done today"
// (with the count) turned a quarter to the left; open, the done panel with today's
// finished cards. Both take a dragged card: it is marked done (a card already done is
// left alone).
DropArea {
    id: rail
    objectName: "desk_done"
    required property ActivityBoardState board
    required property ActivityPageModel activity
    readonly property int count: activity.doneToday.length
    readonly property bool hovering: containsDrag

    keys: ["card"]
    onEntered: (drag) => { drag.accepted = activity.canDrop("done", drag.source.cardId) }
    onDropped: (drop) => {
        const cardId = drop.source.cardId
        drop.accept()
        { rail.board.setDragging(false); rail.activity.drop("done", cardId) }
    }

    // Folded.
    Rectangle {
        objectName: "done_rail"
        visible: !rail.board.doneOpen
        width: 44
        height: Math.min(rail.height, 320)
        radius: 12
        color: rail.hovering ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.18) : AppTheme.cardColor
        border.color: AppTheme.cardBorderColor
        readonly property color ink: rail.hovering ? AppTheme.accentInk : AppTheme.textSecondary
        QmIcon {
            id: tick
            anchors.horizontalCenter: parent.horizontalCenter
            y: 14
            size: 18
            color: parent.ink
            markup: '<path d="M20 6 9 17l-5-5"/>'
        }
        Text {
            objectName: "done_rail_text"
            anchors.centerIn: parent
            rotation: -90
            text: rail.count < 1 ? "Done today" : "Done today · " + rail.count
            textFormat: Text.PlainText
            color: parent.ink
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        MouseArea {
            id: railArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: rail.board.doneOpen = true
        }
        ToolTip.visible: railArea.containsMouse
        ToolTip.delay: 500
        ToolTip.text: "Show what was done today"
    }

    // Open.
    Rectangle {
        objectName: "desk_done_panel"
        visible: rail.board.doneOpen
        anchors.fill: parent
        radius: 16
        color: AppTheme.cardColor
        border.color: AppTheme.cardBorderColor
        clip: true
        Item {
            id: panelHead
            width: parent.width
            height: 48
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    text: "Done today"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
                Text {
                    visible: rail.count !== 0
                    text: String(rail.count)
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }
            ActivityPanelToggle {
                objectName: "done_close"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                tip: "Close"
                iconOn: '<path d="M18 6 6 18M6 6l12 12"/>'
                iconOff: iconOn
                onClicked: rail.board.doneOpen = false
            }
        }
        ActivityEmptyLine {
            visible: rail.count === 0
            anchors.top: panelHead.bottom
            width: parent.width
            text: ActivityWords.group("done", "empty") || "Nothing done yet today."
        }
        ListView {
            objectName: "done_list"
            visible: rail.count > 0
            anchors.top: panelHead.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            height: Math.min(contentHeight, parent.height - panelHead.height - 16)
            clip: true
            // Built only while the panel is open.
            model: rail.board.doneOpen ? rail.activity.doneToday : []
            delegate: ActivityCardHost {
                required property string modelData
                required property int index
                width: ListView.view.width
                cardId: modelData
                activity: rail.activity
                hasSlot: true
                slotFirst: index === 0
                slotLast: index === rail.count - 1
                slotNotFirst: index > 0
                focused: rail.board.focusedCardId === modelData
                onEditRequested: (id) => rail.board.edit(id)
            }
        }
        // The body takes the tint while a card it takes hovers the rail.
        Rectangle {
            objectName: "done_panel_lit"
            anchors.top: panelHead.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: rail.hovering
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.08)
        }
    }
}

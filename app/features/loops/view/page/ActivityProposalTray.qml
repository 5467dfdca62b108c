pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The agent's proposals above or under the up-next cards: "Is this still a thing?",
// the first three in a bordered box, and how many more wait.
Column {
    id: tray
    required property ActivityPageModel activity
    property var cards: []
    property int more: 0
    signal editRequested(string cardId)

    objectName: "proposal_tray"
    spacing: 6
    bottomPadding: 10

    Row {
        spacing: 6
        topPadding: 8
        QmIcon {
            size: 15
            color: AppTheme.accentColor
            markup: '<path d="m12 3 1.9 5.8L20 10l-6.1 1.2L12 17l-1.9-5.8L4 10l6.1-1.2z"/>'
        }
        Text {
            text: "Is this still a thing?"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    Rectangle {
        width: tray.width
        height: box.implicitHeight + 12
        radius: 16
        color: "transparent"
        border.color: AppTheme.cardBorderColor
        Column {
            id: box
            x: 6
            y: 6
            width: parent.width - 12
            Repeater {
                model: tray.cards
                delegate: ActivityCardHost {
                    required property string modelData
                    width: box.width
                    cardId: modelData
                    activity: tray.activity
                    onEditRequested: (id) => tray.editRequested(id)
                }
            }
        }
    }
    Text {
        objectName: "proposal_more"
        visible: tray.more > 0
        text: tray.more + " more waiting — answer these first"
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
}

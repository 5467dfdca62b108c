// The list's header and footer are components the list makes itself, which Qt 6.4
// refuses to make of bound components, so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import Quillmere

// The desk's list of done or archived cards: the archive's note, a head with the
// count, the cards (or the words for none) and the load-older footer.
ListView {
    id: list
    required property ActivityPageModel activity
    signal editRequested(string cardId)
    readonly property bool archive: activity.tab === "archived"
    readonly property var cards: archive ? activity.archived : activity.done

    objectName: "activity_desk_list"
    clip: true
    header: Column {
        width: list.width
        Text {
            objectName: "archive_note"
            visible: list.archive
            width: parent.width
            wrapMode: Text.Wrap
            bottomPadding: 8
            text: "Archived cards stay saved. Restore a card to return it to Activity."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        ActivityGroupHead {
            width: parent.width
            title: list.archive ? "Archived" : "Done"
            count: list.cards.length
        }
        ActivityEmptyLine {
            visible: list.cards.length === 0
            width: parent.width
            text: list.archive ? "No archived cards in this view." : "No completed tasks yet."
        }
    }
    model: ActivityRows { ids: list.cards }
    delegate: ActivityCardHost {
        required property string key
        required property int index
        width: ListView.view.width
        cardId: key
        activity: list.activity
        hasSlot: true
        slotFirst: index === 0
        slotLast: index === list.cards.length - 1
        slotNotFirst: index > 0
        onEditRequested: (id) => list.editRequested(id)
    }
    footer: ActivityOlderFooter {
        activity: list.activity
    }
}

import QtQuick
import Quillmere

// The end of the journal list: a spinner while a page loads, "Load older entries"
// while there are more, else how many entries there are.
Item {
    id: footer
    required property JournalPageController journal
    height: 52
    QmLoading { anchors.centerIn: parent; size: 15; visible: footer.journal.isLoadingMore }
    QmGhostButton {
        objectName: "journalLoadOlder"
        anchors.centerIn: parent
        visible: !footer.journal.isLoadingMore && footer.journal.hasMoreEntries
        label: "Load older entries"
        onTapped: footer.journal.loadMore()
    }
    QmDtText {
        objectName: "journalListEnd"
        lineHeight: 1
        anchors.centerIn: parent
        visible: !footer.journal.isLoadingMore && !footer.journal.hasMoreEntries && footer.journal.visibleCount > 0
        textStyle: "caption"
        text: footer.journal.footerText
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The cards of the chosen list (or of the search), built as they scroll into view;
// past four fifths of a list that scrolls the next page is asked for (a small ring
// ends the list while it loads), and a pull refreshes it.
Item {
    id: list
    required property MusicLibraryScreen screen
    signal renameAsked(int index, string title)
    signal deleteAsked(int index, string title)
    signal playlistsAsked(int index)

    readonly property bool searching: list.screen.mode === "search"

    // The search results' header: how many tracks matched where, and for what.
    component ResultsHeader: Rectangle {
        width: parent ? parent.width - 32 : 0
        x: 16
        height: 60
        radius: 12
        color: QmDt.panelBg
        border.width: 1
        border.color: QmDt.border
        QmFaIcon {
            id: headerIcon
            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
            text: "\uf002"
            size: 16
            color: QmDt.accent
        }
        Column {
            anchors { left: headerIcon.right; leftMargin: 12; right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            spacing: 2
            QmDtText {
                objectName: "musicSearchCount"
                width: parent.width
                textStyle: "bodyStrong"
                text: list.screen.searchCountLine
            }
            QmDtText {
                objectName: "musicSearchMatches"
                width: parent.width
                textStyle: "caption"
                elide: Text.ElideRight
                maximumLineCount: 1
                color: QmDt.textSecondary
                text: list.screen.searchMatchLine
            }
        }
    }
    Item {
        objectName: "musicSearchEmptyHeader"
        visible: list.searching && list.screen.cardCount === 0
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 8 }
        height: 60
        ResultsHeader { }
    }

    Column {
        objectName: "musicTracksEmpty"
        visible: list.screen.cardCount === 0
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10
        QmFaIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            text: list.screen.searchText.trim().length > 0 ? "\uf010" : "\uf001"
            size: 36
            color: QmDt.textTertiary
        }
        QmDtText {
            objectName: "musicTracksEmptyMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            text: list.screen.emptyMessage
            color: QmDt.textSecondary
        }
    }
    ListView {
        id: cards
        objectName: "musicTrackCards"
        anchors.fill: parent
        clip: true
        bottomMargin: 110
        // Keyed by track: a page that joins or a new track leaves the list where it was.
        model: ActivityRows { ids: list.screen.cardKeys }
        // The results header above the first card, in the room of the top margin. It and
        // the ring below are content children, not the list's header and footer: a list
        // cannot make those from a bound file on this Qt.
        topMargin: list.searching ? 68 : 0
        Item {
            parent: cards.contentItem
            width: cards.width
            height: 68
            y: cards.originY - 68
            visible: list.searching
            ResultsHeader { objectName: "musicSearchHeader"; y: 0 }
        }
        // Only a list longer than its view asks: a short one pulled down or overscrolled
        // has no extent to be four fifths through.
        onContentYChanged: {
            const extent = contentHeight + topMargin + bottomMargin - height
            if (extent > 0 && (contentY - originY + topMargin) / extent > 0.8)
                list.screen.loadMore()
        }
        // The ring right after the last card, in the room the bottom margin leaves.
        Item {
            parent: cards.contentItem
            width: cards.width
            height: 48
            y: cards.originY + cards.contentHeight
            visible: list.screen.loadingMore && list.screen.cardCount > 0
            BusyIndicator {
                objectName: "musicTracksLoadingMore"
                anchors.centerIn: parent
                width: 24
                height: 24
                running: parent.visible
            }
        }
        delegate: MusicLibTrackCard {
            required property int index
            objectName: "musicTrackCard_" + index
            width: cards.width
            screen: list.screen
            cardIndex: index
            onRenameAsked: (title) => list.renameAsked(index, title)
            onDeleteAsked: (title) => list.deleteAsked(index, title)
            onPlaylistsAsked: list.playlistsAsked(index)
        }
        // Pulled down, the library refreshes; the indicator turns until it is done.
        PointHandler {
            readonly property real sceneY: point.scenePosition.y
            onActiveChanged: cardsRefresh.follow(active, point.scenePosition.y)
            onSceneYChanged: if (active) cardsRefresh.follow(true, sceneY)
        }
        PullRefreshIndicator {
            id: cardsRefresh
            objectName: "musicTracksRefresh"
            parent: cards
            list: cards
            busy: list.screen.refreshing
            disc: QmDt.panelBg
            rim: QmDt.border
            accent: QmDt.accent
            onRefresh: list.screen.refresh()
        }
    }
}

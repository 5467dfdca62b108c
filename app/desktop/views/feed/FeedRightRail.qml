import QtQuick
import Quillmere

// The Feed page's right rail: a search box that opens the command palette, trending
// music, avatars to follow and a short word on the feed.
Item {
    id: rail
    objectName: "feedRightRail"
    FeedRailController { id: rails }

    Rectangle { width: 1; height: parent.height; color: QmDt.border }

    Flickable {
        anchors { fill: parent; leftMargin: 17; rightMargin: 16; topMargin: 16 }
        contentHeight: stack.implicitHeight + 24
        clip: true
        Column {
            id: stack
            width: parent.width
            spacing: 16

            QmHoverable {
                objectName: "feedRailSearch"
                width: parent.width
                height: 38
                radius: 19
                accessibleName: "Search Quillmere"
                onTapped: ShellController.showPalette()
                Rectangle {
                    anchors.fill: parent; radius: 19
                    color: QmDt.inputBg; border.width: 1; border.color: QmDt.border
                }
                QmFaIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; text: "\uf002"; size: 13; color: QmDt.textTertiary }
                QmDtText { lineHeight: 1; x: 36; anchors.verticalCenter: parent.verticalCenter; textStyle: "label"; text: "Search Quillmere"; color: QmDt.textTertiary }
                QmDtText {
                    lineHeight: 1
                    anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                    textStyle: "caption"; text: "Ctrl K"; font.weight: Font.DemiBold; color: QmDt.textTertiary
                }
            }

            FeedRailCard {
                objectName: "feedRailMusic"
                width: parent.width
                title: "Trending Music"
                loading: rails.loading
                empty: !rails.loading && rails.tracks.length === 0
                emptyText: "No trending tracks yet."
                onShowMore: ShellController.goToKey("music")
                Repeater {
                    model: rails.tracks
                    // Each row reads the rail's controller (a binding inside the row to
                    // "rails" would name the row's own property).
                    onItemAdded: (index, item) => item.rails = rails
                    delegate: FeedRailMusicRow { required property var modelData; required property int index; track: modelData; trackIndex: index; width: parent ? parent.width : 0 }
                }
            }
            FeedRailCard {
                objectName: "feedRailFollow"
                width: parent.width
                title: "Who to follow"
                loading: rails.loading
                empty: !rails.loading && rails.avatars.length === 0
                emptyText: "We'll surface avatars to follow as you use Quillmere."
                onShowMore: ShellController.goToKey("dashboard")
                Repeater {
                    model: rails.avatars
                    onItemAdded: (index, item) => item.rails = rails
                    delegate: FeedRailAvatarRow { required property var modelData; avatar: modelData; width: parent ? parent.width : 0 }
                }
            }
            QmDtText {
                objectName: "feedRailFooter"
                width: parent.width
                textStyle: "caption"
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                maximumLineCount: 4
                text: "Published journal entries from avatars across Quillmere. Publish your own from an entry to join the conversation."
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The workspace's Music page: the lists on the left; on the right the header (title,
// counts, search, Play all, Shuffle, Refresh) above the home of shelves, the track
// table of the chosen list or search, a loading state or an empty state. All state is
// the music library's; the page keeps only its search text.
Item {
    id: view
    objectName: "desktopMusicView"
    property var page: ({})
    readonly property DesktopMusicPage music: pageModel

    DesktopMusicPage {
        id: pageModel
        onNotice: (title, message, tone, durationMs) =>
            QmToast.showBottomSnackbar(message, title, pageModel.noticeColor(tone), durationMs)
        onTrimRequested: (musicId) => {
            if (!trimDialog.openFor(musicId))
                pageModel.trimFinished(null)
        }
        onCoverRequested: (musicId) => coverRegen.open(musicId)
        onUnpublishRequested: (title) => unpublishDialog.openFor(title)
    }

    Rectangle { anchors.fill: parent; color: QmDt.contentBg }

    MusicSidebar {
        id: sidebar
        music: pageModel
        width: 216
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
    }

    Item {
        id: main
        anchors { left: sidebar.right; right: parent.right; top: parent.top; bottom: parent.bottom }

        MusicPageHeader {
            id: header
            music: pageModel
            anchors { left: parent.left; right: parent.right; top: parent.top }
        }

        Item {
            id: bodyArea
            objectName: "musicBody"
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

            QmLoading {
                objectName: "musicLoading"
                anchors.centerIn: parent
                size: 20
                visible: pageModel.body === "loading"
            }
            MusicHome {
                objectName: "musicHome"
                anchors.fill: parent
                visible: pageModel.body === "home"
                music: pageModel
            }
            QmEmptyState {
                objectName: "musicEmpty"
                anchors.fill: parent
                visible: pageModel.body === "empty"
                icon: pageModel.searchActive ? "\uf00e" : "\uf001"
                title: pageModel.searchActive ? "No matches" : "Nothing here yet"
                message: pageModel.searchActive ? "Try a different title, artist or mood."
                                                : "Tracks you generate will appear in your library."
                QmGhostButton {
                    objectName: "musicClearSearch"
                    visible: pageModel.searchActive
                    label: "Clear search"
                    onTapped: pageModel.clearSearch()
                }
            }
            MusicTrackTable {
                objectName: "musicTable"
                anchors.fill: parent
                visible: pageModel.body === "table"
                music: pageModel
            }
        }
    }

    MusicTrimDialog {
        id: trimDialog
        onAccepted: (result) => pageModel.trimFinished(result)
        onClosed: pageModel.trimFinished(null)
    }
    MusicCoverRegen { id: coverRegen; anchors.fill: parent }
    MusicUnpublishDialog { id: unpublishDialog; music: pageModel }
}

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
            if (!(view.dialog(trimDialog) as MusicTrimDialog).openFor(musicId))
                pageModel.trimFinished(null)
        }
        onCoverRequested: (musicId) => (view.dialog(coverRegen) as MusicCoverRegen).open(musicId)
        onUnpublishRequested: (title) => view.unpublishAsk().openFor(title)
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
            DesktopMusicHome {
                objectName: "musicHome"
                anchors.fill: parent
                visible: pageModel.body === "home"
                music: pageModel
            }
            QmEmptyState {
                objectName: "musicEmpty"
                anchors.fill: parent
                visible: pageModel.body === "empty"
                icon: pageModel.searchActive ? "\uf010" : "\uf001"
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
            TrackTable {
                objectName: "musicTable"
                anchors.fill: parent
                visible: pageModel.body === "table"
                music: pageModel
            }
        }
    }

    // The dialogs are made the first time they are asked for, and kept.
    function dialog(loader: Loader): QtObject {
        loader.active = true
        return loader.item
    }
    Loader {
        id: trimDialog
        active: false
        sourceComponent: Component { MusicTrimDialog {} }
        onLoaded: {
            const dialog = trimDialog.item as MusicTrimDialog
            dialog.accepted.connect((result) => pageModel.trimFinished(result))
            dialog.closed.connect(() => pageModel.trimFinished(null))
        }
    }
    Loader {
        id: coverRegen
        anchors.fill: parent
        active: false
        sourceComponent: Component { MusicCoverRegen {} }
    }
    function unpublishAsk(): MusicUnpublishDialog {
        if (!unpublishDialog.item)
            unpublishDialog.setSource("MusicUnpublishDialog.qml", { music: pageModel })
        return unpublishDialog.item as MusicUnpublishDialog
    }
    Loader { id: unpublishDialog }
}

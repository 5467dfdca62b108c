pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The phone-layout music library: the title bar with the top menu, search and clean-up,
// the playlist chips, and below them the home, the track list or the search results;
// the bottom bar with the music tab, the app-wide player (collapsed in the body, or over
// the whole screen while expanded) and the assistant's button. Notices go to the app's
// snack bars so they are seen after the screen was left.
Item {
    id: view
    objectName: "musicLibraryView"
    property var page: ({})
    readonly property alias library: lib

    // The snack bar colour of a notice's tone: news in blue, work under way in violet.
    function noticeColor(tone) {
        return tone === "error" ? Qt.rgba(0.84, 0.27, 0.27, 0.9)
            : tone === "success" ? Qt.rgba(0.19, 0.64, 0.42, 0.9)
            : tone === "warning" ? Qt.rgba(0.95, 0.55, 0.15, 0.9)
            : tone === "info" ? Qt.rgba(0.11, 0.31, 0.85, 0.9) : Qt.rgba(0.49, 0.33, 0.86, 0.9)
    }

    MusicLibraryScreen {
        id: lib
        onNotice: (title, message, tone, durationMs) => QmToast.showBottomSnackbar(message, title,
            view.noticeColor(tone), durationMs)
        onRenameRefused: (reason) => notRenamed.openWith(reason)
        onCoverRequested: (musicId) => coverRegen.open(musicId)
        onUnpublishRequested: (title) => unpublishDialog.openFor(title)
        onProfileRequested: (userId, avatarId) => Navigator.push("ProfileScreen", { userId: userId, avatarId: avatarId })
    }

    Component.onCompleted: lib.handleArguments(view.page && view.page.arguments ? view.page.arguments : null)

    // Opening the search gives its field the focus, the caret after the text, once the
    // bar is shown; closing it takes the focus away.
    Connections {
        target: lib
        function onSearchFocusWanted(focused) {
            if (focused)
                focusLater.restart()
            else if (searchField.activeFocus)
                view.forceActiveFocus()
        }
    }
    // The next turn of the loop, once the bar is laid out.
    Timer { id: focusLater; interval: 0; onTriggered: view.focusSearchField() }
    function focusSearchField() {
        if (!lib.searchOpen)
            return
        if (!searchField.activeFocus)
            searchField.forceActiveFocus()
        searchField.select(searchField.length, searchField.length)
    }

    // Where the app-wide player is; while expanded the app's full player shows it.
    MusicPlayerPlace { id: playerPlace }
    MusicPlayerHandOver { place: playerPlace }

    // An entry of the top menu: the journal's feed tab, or the page it names.
    function menuSelection(item) {
        const to = Object.assign({}, lib.menuDestination(item))
        if (to.replace !== undefined)
            Navigator.replaceTop(to.replace, to.arguments || {}, false, to.transition !== "none")
        else if (to.screen !== undefined)
            Navigator.pushNamed(to.name, to.screen, to.arguments || {})
    }

    // The theme's page background, held still: the library scrolls over it.
    ThemedBackground { animate: false }

    Column {
        id: top
        width: parent.width
        Item {
            objectName: "musicLibraryAppBar"
            width: parent.width
            height: 56
            // The top menu; a page framed by the desktop has the frame's rail instead.
            CommonTopMenuButton {
                id: menuButton
                objectName: "musicLibraryMenuButton"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: !(view.page && view.page.frame !== undefined)
                iconColor: QmDt.textPrimary
                backgroundColor: AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
                borderColor: QmDt.border
                onTapped: menu.open()
            }
            QmDtText {
                objectName: "musicLibraryTitle"
                lineHeight: 1
                anchors.left: menuButton.visible ? menuButton.right : parent.left
                anchors.leftMargin: menuButton.visible ? 12 : 16
                anchors.verticalCenter: parent.verticalCenter
                textStyle: "title"
                text: lib.title
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                MusicLibIconButton {
                    objectName: lib.searchOpen ? "musicLibrarySearchClose" : "musicLibrarySearchOpen"
                    glyph: lib.searchOpen ? "\uf00d" : "\uf002"
                    tip: lib.searchOpen ? "Close search" : "Search"
                    onClicked: lib.searchOpen ? lib.closeSearch() : lib.openSearch()
                }
                MusicLibIconButton {
                    objectName: "musicLibraryMenu"
                    visible: !lib.searchOpen
                    glyph: "\uf142"
                    tip: "More"
                    onClicked: maintenance.popup(0, height)
                    Menu {
                        id: maintenance
                        MenuItem {
                            id: cleanupItem
                            objectName: "musicLibraryCleanup"
                            text: "Clean Failed Tracks"
                            onTriggered: lib.cleanupFailed()
                            // A broom in orange before the label.
                            contentItem: Row {
                                spacing: 10
                                QmFaIcon {
                                    objectName: "musicLibraryCleanupIcon"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\uf51a"
                                    size: 15
                                    color: "#ff9800"
                                }
                                QmDtText {
                                    lineHeight: 1
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: cleanupItem.text
                                    color: QmDt.textPrimary
                                }
                            }
                        }
                    }
                }
            }
        }
        // The search bar: the full width, 74 high, while the search is open.
        Item {
            objectName: "musicLibrarySearchBar"
            visible: lib.searchOpen
            width: parent.width
            height: visible ? 74 : 0
            TextField {
                id: searchField
                objectName: "musicLibrarySearchField"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32
                height: 46
                placeholderText: "Search titles, artists, genres, moods, lyrics"
                text: lib.searchText
                font.family: QmDt.fontFamily
                color: QmDt.textPrimary
                leftPadding: 36
                rightPadding: 36
                onTextEdited: lib.searchText = text
                // Submitting only lets go of the keyboard: the results already follow the text.
                onAccepted: view.forceActiveFocus()
                background: Rectangle { radius: 12; color: QmDt.inputBg; border.width: 1; border.color: QmDt.border }
                QmFaIcon {
                    anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                    text: "\uf002"
                    size: 14
                    color: QmDt.textTertiary
                }
                MusicLibIconButton {
                    objectName: "musicLibrarySearchClear"
                    anchors { right: parent.right; rightMargin: 2; verticalCenter: parent.verticalCenter }
                    visible: lib.searchText.trim().length > 0
                    glyph: "\uf00d"
                    tip: "Clear search"
                    onClicked: lib.searchText = ""
                }
            }
        }
        MusicLibPlaylistSelector { width: parent.width; screen: lib; onCreateRequested: createDialog.open() }
    }

    Item {
        id: body
        objectName: "musicLibraryBody"
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomBar.top
        TapHandler { onTapped: view.forceActiveFocus() }
        BusyIndicator {
            objectName: "musicLibraryLoading"
            anchors.centerIn: parent
            visible: lib.mode === "loading"
            running: visible
        }
        MusicLibHome {
            anchors.fill: parent
            visible: lib.mode === "home"
            screen: lib
        }
        MusicLibTrackList {
            anchors.fill: parent
            visible: lib.mode === "tracks" || lib.mode === "search"
            screen: lib
            onRenameAsked: (index, title) => renameDialog.openFor(index, title)
            onDeleteAsked: (index, title) => deleteDialog.openFor(index, title)
            onPlaylistsAsked: (index) => { lib.choosePlaylistTrack(index); playlistDialog.open() }
        }
        MusicLibHistory {
            anchors.fill: parent
            visible: lib.mode === "history"
            screen: lib
        }
        // The collapsed player's place, over the lists.
        Item {
            id: collapsedPlace
            objectName: "musicPlayerCollapsedPlace"
            anchors.fill: parent
            z: 5
        }
    }

    CommonBottomNavBar {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        tab: "music"
    }

    MusicLibNameDialog {
        id: createDialog
        objectName: "musicCreatePlaylistDialog"
        heading: "Create Playlist"
        hint: "Playlist name"
        confirmLabel: "Create"
        onSubmitted: (text) => { if (lib.createPlaylistAndSelect(text)) createDialog.close() }
    }
    MusicLibNameDialog {
        id: inlineCreate
        objectName: "musicInlineCreatePlaylistDialog"
        heading: "Create Playlist"
        hint: "Playlist name"
        confirmLabel: "Create"
        onSubmitted: (text) => { if (lib.createPlaylistOnly(text)) inlineCreate.close() }
    }
    MusicLibNameDialog {
        id: renameDialog
        objectName: "musicRenameTrackDialog"
        property int index: -1
        function openFor(i, title) { index = i; initialText = title; open() }
        heading: "Edit Title"
        glyph: "\uf304"
        hint: "Track title"
        confirmLabel: "Save"
        onSubmitted: (text) => { renameDialog.close(); lib.renameCard(renameDialog.index, text) }
    }
    MusicLibConfirmDialog {
        id: deleteDialog
        objectName: "musicDeleteTrackDialog"
        property int index: -1
        function openFor(i, title) {
            index = i
            message = "Are you sure you want to delete \"" + title + "\"? This action cannot be undone."
            open()
        }
        heading: "Delete Track"
        glyph: "\uf1f8"
        danger: true
        confirmLabel: "Delete"
        onConfirmed: lib.deleteCard(deleteDialog.index)
    }
    MusicLibConfirmDialog {
        id: notRenamed
        objectName: "musicNotRenamedDialog"
        function openWith(reason) { message = reason; open() }
        heading: "Not renamed"
        glyph: "\uf071"
        confirmLabel: "OK"
        cancelLabel: ""
    }
    MusicLibUnpublishDialog {
        id: unpublishDialog
        objectName: "musicUnpublishDialog"
        onAnswered: (yes) => lib.unpublishAnswered(yes)
    }
    MusicCoverRegen { id: coverRegen; anchors.fill: parent }
    MusicLibPlaylistDialog {
        id: playlistDialog
        screen: lib
        onCreateRequested: inlineCreate.open()
    }

    // The expanded player's place, over the title bar, the lists and the bottom bar.
    Item {
        id: expandedPlace
        objectName: "musicPlayerExpandedPlace"
        anchors.fill: parent
    }
    // The one player overlay, in exactly one of its two places.
    GlobalMusicPlayerOverlay {
        objectName: "musicPlayerOverlay"
        parent: playerPlace.expanded ? expandedPlace : collapsedPlace
        anchors.fill: parent
    }

    CommonTopMenuDrawer {
        id: menu
        onSelected: (item) => view.menuSelection(item)
    }

    // The assistant's button floats over the whole library.
    FloatingAIAssistantButton {}
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The desktop's Explore page: the person's ready tracks, then trending music, avatars
// in sync, characters and scenes for the current avatar. "Refresh" loads again and
// keeps the shelves up meanwhile; another avatar starts the body afresh.
Item {
    id: view
    objectName: "desktopExploreView"
    property var page: ({})

    ExploreController {
        id: explore
        shown: view.visible
    }

    QmPageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: "Explore"
        subtitle: "Music, avatars and worlds picked for you"
        actions: [
            QmGhostButton {
                objectName: "exploreRefresh"
                label: "Refresh"
                icon: "\uf021"
                onTapped: explore.refresh()
            }
        ]
    }

    QmLoading {
        objectName: "exploreLoading"
        visible: explore.loading
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: header.bottom
        anchors.topMargin: 48
        size: 20
    }

    // Keyed by the avatar: a new avatar makes the body (and its shelves) anew.
    Repeater {
        model: explore.loading ? [] : [explore.avatarKey]
        delegate: Flickable {
            id: body
            objectName: "exploreBody"
            x: 0
            y: header.height
            width: view.width
            height: view.height - header.height
            contentWidth: width
            contentHeight: sections.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: QmDesktopScrollBar {}
            // The keys reaching a card or an arrow the body shows only in part (a shelf
            // further down, or back up) scroll the body until it is wholly in sight, with
            // its section's title above it where both fit in the body's height (else the
            // card or arrow alone), so the person sees which shelf the keys are on.
            readonly property Item keysAt: Window.activeFocusItem
            onKeysAtChanged: body.reveal(body.keysAt)
            function reveal(item) {
                let inside = false
                let heading = null
                for (let at = item; at && !inside; at = at.parent) {
                    inside = at === body.contentItem
                    if (!heading && at !== item && at.keysHeading)
                        heading = at.keysHeading
                }
                if (!inside)
                    return
                let box = item.mapToItem(body.contentItem, 0, 0, item.width, item.height)
                if (heading) {
                    const top = heading.mapToItem(body.contentItem, 0, 0).y
                    const bottom = box.y + box.height
                    if (top < box.y && bottom - top + 16 <= body.height)
                        box = Qt.rect(box.x, top, box.width, bottom - top)
                }
                const most = Math.max(0, body.contentHeight - body.height)
                if (box.y < body.contentY)
                    body.contentY = Math.max(0, box.y - 16)
                else if (box.y + box.height > body.contentY + body.height)
                    body.contentY = Math.min(most, box.y + box.height - body.height + 16)
            }
            Column {
                id: sections
                y: 24
                width: body.width
                ExploreSection {
                    objectName: "exploreYourMusic"
                    width: parent.width
                    title: "Your music"
                    subtitle: explore.yourMusicSubtitle
                    items: explore.yourMusic
                    cardWidth: 176
                    shelfHeight: 248
                    trackArtwork: true
                    hoverIcon: "\uf04b"
                    onOpened: (index) => explore.playYourMusic(index)
                }
                ExploreSection {
                    objectName: "exploreTrending"
                    width: parent.width
                    title: "Trending now"
                    subtitle: "What people on Quillmere are listening to"
                    items: explore.trending
                    cardWidth: 176
                    shelfHeight: 248
                    hoverIcon: "\uf04b"
                    onOpened: (index) => explore.playTrending(index)
                }
                ExploreSection {
                    objectName: "exploreAvatars"
                    width: parent.width
                    title: "Avatars in sync"
                    subtitle: "People whose inner weather matches yours"
                    items: explore.avatars
                    cardWidth: 150
                    shelfHeight: 214
                    circular: true
                    verifiedMarks: true
                    hoverIcon: "\uf08e"
                    onOpened: (index) => Navigator.push("ProfileScreen", explore.profileArguments(index), true)
                }
                ExploreSection {
                    objectName: "exploreCharacters"
                    width: parent.width
                    title: "Characters"
                    subtitle: "Voices to think alongside"
                    items: explore.characters
                    cardWidth: 168
                    shelfHeight: 248
                    hoverIcon: "\uf075"
                    onOpened: (index) => Navigator.push("StoryScreen", explore.characterArguments(index), true)
                }
                ExploreSection {
                    objectName: "exploreScenes"
                    width: parent.width
                    title: "Scenes"
                    subtitle: "Situations to practise in"
                    items: explore.scenes
                    cardWidth: 260
                    shelfHeight: 216
                    aspectRatio: 16 / 9
                    hoverIcon: "\uf144"
                    onOpened: (index) => Navigator.push("StoryScreen", explore.sceneArguments(index), true)
                }
            }
        }
    }

    // Nothing came back for any shelf and the library has no ready track: the page
    // says what shows here and offers the one thing the person can add to it. Above the
    // (empty) body, which would otherwise take its clicks.
    QmEmptyState {
        objectName: "exploreEmpty"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: explore.nothingToShow
        icon: "\uf14e"
        title: "Nothing to explore yet"
        message: "Songs you make and the music, avatars, characters and scenes picked for you show here."
        QmButton {
            objectName: "exploreMakeSong"
            label: "Make a song"
            icon: "\uf001"
            onTapped: ShellController.goToKey("music")
        }
    }
}

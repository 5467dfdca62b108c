import QtQuick
import QtQuick.Controls
import Quillmere

// The explore home: "Explore" over the person's own music, the meditation starter,
// scenes, AI characters, global trending and nearby avatars. The rows after Your
// Music follow the current avatar and show their snapshots at once. App links reach
// the page through its arguments (or the dashboard's intent): a character or scene
// drawer, a track to play. The frame: the title bar with the top menu, the bottom bar
// on its dashboard tab, the app-wide player and the assistant's button.
Item {
    id: screen
    objectName: "dashboardScreen"

    property var page: ({})
    // Whether the page is on screen (the workspace hides it when another page shows).
    property bool shown: visible
    readonly property DashboardController controller: ctl
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color hint: light ? "#78787F" : "#9B9B9B"

    DashboardController {
        id: ctl
        onCharacterDrawerRequested: (character) => screen.openDrawer(character, ({}), false)
        onScenarioDrawerRequested: (scenario) => screen.openDrawer(({}), scenario, false)
    }
    Component.onCompleted: {
        ctl.start()
        argumentsTimer.start()
    }
    // The route's arguments are read once, after the first frame.
    Timer {
        id: argumentsTimer
        interval: 0
        onTriggered: {
            if (screen.page && screen.page.arguments)
                ctl.handleDeepLinkArguments(screen.page.arguments)
        }
    }

    // The detail drawer of a character or scene; from a row its main action starts the
    // story, from a link it only shows the record.
    function openDrawer(character, scenario, startable, row) {
        const holder = drawerComponent.createObject(screen, { character: character, scenario: scenario, startable: startable })
        // The row's card takes the count of a like stored in the drawer.
        if (row)
            holder.likesChanged.connect((scene, id, likes) => row.section.cardLikesChanged(id, likes))
        holder.closed.connect(() => holder.destroy())
        holder.open()
    }
    function showAvatarDrawer(avatar) {
        const holder = avatarDrawerComponent.createObject(screen, { avatar: avatar })
        holder.closed.connect(() => holder.destroy())
        holder.open()
    }
    Component { id: drawerComponent; CharacterScenarioDetailDrawer {} }
    Component { id: avatarDrawerComponent; DashboardAvatarDrawer {} }

    // An entry of the top menu: the journal's feed tab, or the page it names (pushed
    // with the fade-in).
    function onMenuSelection(item) {
        const to = Object.assign({}, ctl.menuDestination(item))
        if (to.replace !== undefined)
            Navigator.replaceTop(to.replace, to.arguments || {}, false, to.transition !== "none")
        else if (to.screen !== undefined)
            Navigator.pushNamed(to.name, to.screen, to.arguments || {})
    }

    // Where the app-wide player is; while expanded the app's full player shows it.
    MusicPlayerPlace { id: playerPlace }
    MusicPlayerHandOver { place: playerPlace }

    ThemedBackground { animate: false }

    // The page runs behind the title bar and the bottom bar; it starts below the bar.
    Flickable {
        id: flick
        objectName: "dashboardBody"
        anchors.fill: parent
        contentHeight: column.y + column.implicitHeight + 120
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // Each header is followed by the column's 8; each section (and the meditation
        // starter) by 20: the column's 8 either side of a 4-high gap.
        Column {
            id: column
            x: 20
            y: appBar.height + 16
            width: flick.width - 40
            spacing: 8

            SectionHeaderWidget {
                objectName: "dashboardYourMusic"
                width: parent.width
                glyph: "\uf004"
                title: "Your Music"
                hasMore: true
                onMore: Navigator.pushNamed("/music-library", "MusicLibraryView", {})
            }
            ForYouSectionWidget { width: parent.width }
            Item { width: 1; height: 4 }

            // The meditation starter, 20 above the scenes like every section.
            StartMeditationWidget {
                width: parent.width + 32
                x: -16
            }
            Item { width: 1; height: 4 }

            SectionHeaderWidget {
                objectName: "dashboardScenesHeader"
                width: parent.width
                glyph: "\uf630"
                title: "Scenes"
                subtitle: "Play it as yourself. Your choices move the story."
                hasCreate: true
                createLabel: "New scene"
                hasMore: true
                onCreate: screen.create("scenario")
                onMore: Navigator.push("CharactersScenariosLibraryView", { initialTab: 1 })
            }
            DashboardCardRow {
                id: scenesRow
                objectName: "dashboardScenes"
                width: parent.width
                kind: "scenarios"
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
                emptyText: "No scenarios available"
                placeholderGlyph: "\uf630"
                onOpened: (card) => screen.openDrawer(({}), card, true, scenesRow)
            }
            Item { width: 1; height: 4 }

            SectionHeaderWidget {
                objectName: "dashboardCharactersHeader"
                width: parent.width
                glyph: "\ue2ca" // the wand with sparkles (the icon font has no plain sparkle)
                title: "AI Characters"
                subtitle: "Someone to talk to, who remembers you."
                hasCreate: true
                createLabel: "New character"
                hasMore: true
                onCreate: screen.create("character")
                onMore: Navigator.push("CharactersScenariosLibraryView", { initialTab: 0 })
            }
            DashboardCardRow {
                id: charactersRow
                objectName: "dashboardCharacters"
                width: parent.width
                kind: "characters"
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
                emptyText: "No characters available"
                placeholderGlyph: "\uf007"
                onOpened: (card) => screen.openDrawer(card, ({}), true, charactersRow)
            }
            Item { width: 1; height: 4 }

            SectionHeaderWidget {
                objectName: "dashboardTrendingHeader"
                width: parent.width
                glyph: "\ue098" // the rising trend, as on the row's empty face
                title: "Global Trending"
            }
            DashboardTrendingRow {
                width: parent.width
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
                shown: screen.shown
            }
            Item { width: 1; height: 4 }

            SectionHeaderWidget {
                width: parent.width
                glyph: "\uf0c0"
                title: "Nearby Avatars"
            }
            DashboardNearbyRow {
                objectName: "dashboardNearby"
                width: parent.width
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
                onOpened: (avatar) => screen.showAvatarDrawer(avatar)
            }
        }
    }

    // The collapsed player's place: over the page, under the title and bottom bars.
    Item {
        id: collapsedPlace
        objectName: "dashboardPlayerCollapsedPlace"
        anchors.fill: parent
    }

    // The title bar: no back button, the top menu's button (a page framed by the desktop
    // has the frame's rail instead) and "Explore" at the left, over a see-through frame.
    Item {
        id: appBar
        objectName: "dashboardAppBar"
        width: parent.width
        height: 56
        CommonTopMenuButton {
            id: menuButton
            objectName: "dashboardMenuButton"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: !(screen.page && screen.page.frame !== undefined)
            iconColor: AppTheme.textPrimary
            backgroundColor: AppTheme.cardColor
            borderColor: AppTheme.cardBorderColor
            onTapped: menu.open()
        }
        Text {
            objectName: "dashboardTitle"
            anchors.left: menuButton.visible ? menuButton.right : parent.left
            anchors.leftMargin: menuButton.visible ? 12 : 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Explore"
            horizontalAlignment: Text.AlignLeft
            font.family: AppTheme.fontFamily
            font.pixelSize: 24
            font.weight: Font.Bold
            color: screen.ink
        }
    }

    CommonBottomNavBar {
        objectName: "dashboardBottomBar"
        anchors.bottom: parent.bottom
        width: parent.width
        tab: "dashboard"
    }

    function create(kind) {
        createSheet.kind = kind
        createSheet.open()
    }
    StoryCreateSheet { id: createSheet }

    // The expanded player's place, over the title bar, the page and the bottom bar.
    Item {
        id: expandedPlace
        objectName: "dashboardPlayerExpandedPlace"
        anchors.fill: parent
    }
    // The one player overlay, in exactly one of its two places.
    GlobalMusicPlayerOverlay {
        objectName: "dashboardPlayerOverlay"
        parent: playerPlace.expanded ? expandedPlace : collapsedPlace
        anchors.fill: parent
    }

    CommonTopMenuDrawer {
        id: menu
        objectName: "dashboardMenu"
        onSelected: (item) => screen.onMenuSelection(item)
    }

    // The assistant's button floats over the whole page.
    FloatingAIAssistantButton {}
}

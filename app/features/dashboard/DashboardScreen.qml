import QtQuick
import QtQuick.Controls
import Quillmere

// The explore home: "Explore" over the person's own music, the meditation starter,
// scenes, AI characters, global trending and nearby avatars. The rows after Your
// Music follow the current avatar and show their snapshots at once. App links reach
// the page through its arguments (or the dashboard's intent): a character or scene
// drawer, a track to play.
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
                ctl.handleArguments(screen.page.arguments)
        }
    }

    // The detail drawer of a character or scene; from a row its main action starts the
    // story, from a link it only shows the record.
    function openDrawer(character, scenario, startable) {
        const holder = drawerComponent.createObject(screen, { character: character, scenario: scenario, startable: startable })
        holder.closed.connect(() => holder.destroy())
        holder.open()
    }
    function openAvatar(avatar) {
        const holder = avatarDrawerComponent.createObject(screen, { avatar: avatar })
        holder.closed.connect(() => holder.destroy())
        holder.open()
    }
    Component { id: drawerComponent; CharacterScenarioDetailDrawer {} }
    Component { id: avatarDrawerComponent; DashboardAvatarDrawer {} }

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

    Flickable {
        id: flick
        objectName: "dashboardBody"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 16 + 120
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 20
            y: 16
            width: flick.width - 40
            spacing: 8

            Text {
                objectName: "dashboardTitle"
                text: "Explore"
                font.family: AppTheme.fontFamily
                font.pixelSize: 24
                font.weight: Font.Bold
                color: screen.ink
            }
            Item { width: 1; height: 8 }

            SectionHeaderWidget {
                objectName: "dashboardYourMusic"
                width: parent.width
                glyph: "\uf004"
                title: "Your Music"
                hasMore: true
                onMore: Navigator.push("MusicLibraryView", {})
            }
            ForYouSectionWidget { width: parent.width }
            Item { width: 1; height: 12 }

            // The meditation starter, 20 above the scenes like every section.
            StartMeditationWidget {
                width: parent.width + 32
                x: -16
            }
            Item { width: 1; height: 12 }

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
                onMore: Navigator.push("CharactersScenariosLibraryView", { initialIndex: 1 })
            }
            DashboardCardRow {
                objectName: "dashboardScenes"
                width: parent.width
                kind: "scenarios"
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
                emptyText: "No scenarios available"
                placeholderGlyph: "\uf630"
                onOpened: (card) => screen.openDrawer(({}), card, true)
            }
            Item { width: 1; height: 12 }

            SectionHeaderWidget {
                objectName: "dashboardCharactersHeader"
                width: parent.width
                glyph: "\ue2ca" // the wand with sparkles: the icon font has no plain sparkle
                title: "AI Characters"
                subtitle: "Someone to talk to, who remembers you."
                hasCreate: true
                createLabel: "New character"
                hasMore: true
                onCreate: screen.create("character")
                onMore: Navigator.push("CharactersScenariosLibraryView", { initialIndex: 0 })
            }
            DashboardCardRow {
                objectName: "dashboardCharacters"
                width: parent.width
                kind: "characters"
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
                emptyText: "No characters available"
                placeholderGlyph: "\uf007"
                onOpened: (card) => screen.openDrawer(card, ({}), true)
            }
            Item { width: 1; height: 12 }

            SectionHeaderWidget {
                width: parent.width
                glyph: "\uf201"
                title: "Global Trending"
            }
            DashboardTrendingRow {
                width: parent.width
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
                shown: screen.shown
            }
            Item { width: 1; height: 12 }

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
                onOpened: (avatar) => screen.openAvatar(avatar)
            }
        }
    }

    function create(kind) {
        createSheet.kind = kind
        createSheet.open()
    }
    StoryCreateSheet { id: createSheet }
}

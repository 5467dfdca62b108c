import QtQuick
import QtQuick.Controls
import Quillmere

// The explore home: "Explore" over the person's music link, scenes, AI characters and
// nearby avatars. The rows follow the current avatar and show their snapshots at once.
Item {
    id: screen
    objectName: "dashboardScreen"

    property var page: ({})
    readonly property DashboardController controller: ctl
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color hint: light ? "#78787F" : "#9B9B9B"

    DashboardController { id: ctl }
    Component.onCompleted: ctl.start()

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

    Flickable {
        id: flick
        objectName: "dashboardBody"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 120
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

            DashboardSectionHeader {
                objectName: "dashboardYourMusic"
                width: parent.width
                glyph: "\uf004"
                title: "Your Music"
                moreLabel: "More"
                onMore: Navigator.push("MusicLibraryView", {})
            }
            Item { width: 1; height: 12 }

            DashboardSectionHeader {
                width: parent.width
                glyph: "\uf630"
                title: "Scenes"
                subtitle: "Play it as yourself. Your choices move the story."
                moreLabel: "More"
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
            }
            Item { width: 1; height: 12 }

            DashboardSectionHeader {
                width: parent.width
                glyph: "\uf0d0"
                title: "AI Characters"
                subtitle: "Someone to talk to, who remembers you."
                moreLabel: "More"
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
            }
            Item { width: 1; height: 12 }

            DashboardSectionHeader {
                width: parent.width
                glyph: "\uf0c0"
                title: "Nearby Avatars"
            }
            DashboardNearbyRow {
                objectName: "dashboardNearby"
                width: parent.width
                avatarId: ctl.currentAvatarId
                active: ctl.resolved
            }
        }
    }
}

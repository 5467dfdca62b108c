pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The avatar's published music as a grid of cards, nine a page; a tap plays the track
// in the app-wide player.
Item {
    id: tab
    objectName: "profileMusicTab"
    property bool active: false
    property alias avatarId: musicModel.avatarId
    readonly property ProfileMusicModel model: musicModel
    readonly property color hint: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    // The shared media grid rule: tiles at most 240 wide with 12 between them, as many
    // columns as that needs (at least one), inside 16 at each side.
    readonly property int columns: Math.max(1, Math.ceil((width - 32) / (240 + 12)))
    readonly property real tileWidth: Math.max(0, (width - 32 - (columns - 1) * 12) / columns)

    height: musicModel.avatarId.length === 0 ? 240
          : musicModel.count === 0 && !musicModel.isLoading ? series.height + 240
          : grid.y + grid.height + (musicModel.isLoading ? 80 : 32)

    ProfileMusicModel { id: musicModel }
    onActiveChanged: if (active) musicModel.start()
    Component.onCompleted: if (active) musicModel.start()

    // The avatar's music series above the grid; no room when it has none.
    SeriesRow {
        id: series
        objectName: "profileMusicSeries"
        width: tab.width
        visible: musicModel.avatarId.length > 0 && !(musicModel.count === 0 && musicModel.isLoading) && series.controller.cards.length > 0
        store: "music"
        avatarId: musicModel.avatarId
        heading: "Series"
        ink: AppTheme.textPrimary
        posterWidth: 122
        onFailure: (title, text) => QmToast.showBottomSnackbar(text, title, Qt.rgba(0.84, 0.27, 0.27, 0.9), 3000)
        onOpenFeed: Navigator.push("ReelsFeedScreen", { usePlaylist: true, initialIndex: 0 }, true)
        // A grid too short to scroll leaves the series row as the way to read on.
        onScrolled: (position, extent) => {
            if (extent > 0 && position >= 0.8 * extent)
                musicModel.loadMore()
        }
    }
    Column {
        objectName: "profileMusicEmpty"
        anchors.horizontalCenter: parent.horizontalCenter
        y: series.height + (240 - implicitHeight) / 2
        visible: musicModel.count === 0 && !musicModel.isLoading
        spacing: 8
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf001"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 60; color: tab.hint }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: musicModel.avatarId.length === 0 ? "No avatar selected" : "No music yet"
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            color: AppTheme.textPrimary
        }
    }
    Grid {
        id: grid
        objectName: "profileMusicGrid"
        x: 16
        y: series.height + 16
        columns: tab.columns
        spacing: 12
        Repeater {
            model: musicModel.count === 0 && musicModel.isLoading ? 6 : 0
            delegate: Rectangle {
                objectName: "profileMusicPlaceholder"
                width: tab.tileWidth
                height: tab.tileWidth / 0.78
                radius: 12
                color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.3)
                Rectangle {
                    x: 8
                    y: 6
                    width: parent.width - 16
                    height: width
                    radius: 12
                    color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.5)
                    Text { anchors.centerIn: parent; text: "\uf001"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 40; color: tab.hint }
                }
            }
        }
        Repeater {
            model: musicModel.items
            delegate: GlassCard {
                id: card
                required property var modelData
                required property int index
                objectName: "profileTrack_" + modelData.id
                width: tab.tileWidth
                height: tab.tileWidth / 0.78
                radius: 12
                Item {
                    id: art
                    x: 8
                    y: 6
                    width: card.width - 16
                    height: width
                    // The cover, or the picture inside the audio file, fitted in the square.
                    MusicArtwork {
                        objectName: "profileTrackArt"
                        anchors.fill: parent
                        edge: art.width
                        radius: 12
                        fillMode: Image.PreserveAspectFit
                        artworkUrl: card.modelData.artworkUrl
                        fileUrl: card.modelData.musicUrl !== undefined ? card.modelData.musicUrl : ""
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 30
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: "transparent" }
                            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
                        }
                        // The chips sit 8 apart and wrap onto a second line 4 below.
                        Flow {
                            objectName: "profileTrackChips_" + card.modelData.id
                            anchors.centerIn: parent
                            width: Math.min(parent.width, viewsChip.width + 8 + likesChip.width)
                            spacing: 4
                            Item {
                                width: viewsChip.width + 4
                                height: viewsChip.height
                                ProfileCountChip { id: viewsChip; glyph: "\uf04b"; count: card.modelData.views }
                            }
                            ProfileCountChip { id: likesChip; glyph: "\uf004"; count: card.modelData.likes }
                        }
                    }
                }
                Column {
                    x: 8
                    anchors.top: art.bottom
                    anchors.topMargin: 4
                    width: card.width - 16
                    Text { width: parent.width; text: card.modelData.title; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.bold: true; color: AppTheme.textPrimary }
                    Text { width: parent.width; visible: card.modelData.artist.length > 0; text: card.modelData.artist; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: tab.hint }
                }
                QmTapArea {
                    objectName: "profileTrackPlay"
                    anchors.fill: parent
                    name: "Play " + card.modelData.title
                    ringRadius: card.radius
                    onTapped: musicModel.playMusic(card.index)
                }
            }
        }
    }
    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        y: grid.y + grid.height + 20
        visible: musicModel.isLoading && musicModel.count > 0
        running: visible
    }
}

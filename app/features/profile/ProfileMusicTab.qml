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
    readonly property int columns: Math.max(2, Math.ceil((width - 32) / 240))
    readonly property real tileWidth: (width - 32 - (columns - 1) * 12) / columns

    height: musicModel.avatarId.length === 0 ? 240
          : musicModel.count === 0 && !musicModel.isLoading ? 240
          : grid.y + grid.height + (musicModel.isLoading ? 60 : 32)

    ProfileMusicModel { id: musicModel }
    onActiveChanged: if (active) musicModel.start()
    Component.onCompleted: if (active) musicModel.start()

    Column {
        objectName: "profileMusicEmpty"
        anchors.centerIn: parent
        visible: musicModel.count === 0 && !musicModel.isLoading
        spacing: 8
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf001"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 48; color: tab.hint }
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
        x: 16
        y: 16
        columns: tab.columns
        spacing: 12
        Repeater {
            model: musicModel.count === 0 && musicModel.isLoading ? 6 : 0
            delegate: Rectangle {
                width: tab.tileWidth
                height: tab.tileWidth / 0.78
                radius: 12
                color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.3)
            }
        }
        Repeater {
            model: musicModel.items
            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: "profileTrack_" + modelData.id
                width: tab.tileWidth
                height: tab.tileWidth / 0.78
                radius: 12
                color: AppTheme.cardColor
                border.color: AppTheme.cardBorderColor
                Rectangle {
                    id: art
                    x: 8
                    y: 6
                    width: parent.width - 16
                    height: width
                    radius: 12
                    color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.5)
                    clip: true
                    Text { anchors.centerIn: parent; visible: cover.status !== Image.Ready; text: "\uf001"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 32; color: tab.hint }
                    Image { id: cover; anchors.fill: parent; source: card.modelData.artworkUrl; fillMode: Image.PreserveAspectFit; asynchronous: true }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 30
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: "transparent" }
                            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            ProfileCountChip { glyph: "\uf04b"; count: card.modelData.views }
                            ProfileCountChip { glyph: "\uf004"; count: card.modelData.likes }
                        }
                    }
                }
                Column {
                    x: 8
                    anchors.top: art.bottom
                    anchors.topMargin: 4
                    width: parent.width - 16
                    Text { width: parent.width; text: card.modelData.title; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.bold: true; color: AppTheme.textPrimary }
                    Text { width: parent.width; visible: card.modelData.artist.length > 0; text: card.modelData.artist; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: tab.hint }
                }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: musicModel.play(card.index) }
            }
        }
    }
    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        y: grid.y + grid.height + 10
        visible: musicModel.isLoading && musicModel.count > 0
        running: visible
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The avatar's published short videos as tall tiles, newest first; a tap opens the
// short-video feed on that video; the owner can copy a video's link.
Item {
    id: tab
    objectName: "profileVideosTab"
    property bool active: false
    property alias avatarId: videosModel.avatarId
    property alias avatarName: videosModel.avatarName
    property alias avatarImageUrl: videosModel.avatarImageUrl
    property alias isGuest: videosModel.isGuest
    readonly property ProfileVideosModel model: videosModel
    readonly property color hint: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
    readonly property int columns: Math.max(3, Math.ceil((width - 4) / 200))
    readonly property real tileWidth: (width - 4 - (columns - 1) * 2) / columns

    height: videosModel.count === 0 && !videosModel.isLoading ? 240 : grid.y + grid.height + 32

    ProfileVideosModel { id: videosModel }
    onActiveChanged: if (active) videosModel.start()
    Component.onCompleted: if (active) videosModel.start()

    Column {
        objectName: "profileVideosEmpty"
        anchors.centerIn: parent
        visible: videosModel.count === 0 && !videosModel.isLoading
        spacing: 8
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf03d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 48; color: tab.hint }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No videos yet"; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textPrimary }
    }
    Grid {
        id: grid
        x: 2
        y: 2
        columns: tab.columns
        spacing: 2
        Repeater {
            model: videosModel.count === 0 && videosModel.isLoading ? 9 : 0
            delegate: Rectangle {
                width: tab.tileWidth
                height: tab.tileWidth / 0.5625
                radius: 4
                color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.3)
                Text { anchors.centerIn: parent; text: "\uf03d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 24; color: tab.hint }
            }
        }
        Repeater {
            model: videosModel.items
            delegate: Rectangle {
                id: tile
                required property var modelData
                required property int index
                objectName: "profileVideo_" + modelData.id
                width: tab.tileWidth
                height: tab.tileWidth / 0.5625
                color: AppTheme.cardColor
                clip: true
                Text { anchors.centerIn: parent; visible: thumb.status !== Image.Ready; text: "\uf03d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 24; color: tab.hint }
                Image { id: thumb; anchors.fill: parent; source: tile.modelData.thumbnailUrl; fillMode: Image.PreserveAspectCrop; asynchronous: true }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 52
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.84) }
                    }
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    radius: 18
                    color: Qt.rgba(0, 0, 0, 0.45)
                    Text { anchors.centerIn: parent; text: "\uf04b"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: "white" }
                }
                Row {
                    x: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    spacing: 6
                    Text { text: "\uf144  " + tile.modelData.views; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                    Text { text: "\uf004  " + tile.modelData.likes; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Navigator.push("ReelsFeedScreen", { videos: videosModel.feedMaps(), initialIndex: tile.index, showBackButton: false })
                }
                ProfileCircleButton {
                    objectName: "profileVideoShare_" + tile.modelData.id
                    visible: !videosModel.isGuest
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    width: 28
                    height: 28
                    radius: 14
                    glyph: "\uf064"
                    glyphSize: 12
                    fill: Qt.rgba(0, 0, 0, 0.45)
                    ring: "transparent"
                    ink: "white"
                    onClicked: videosModel.share(tile.index)
                }
            }
        }
    }
}

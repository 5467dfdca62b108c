pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The avatar's published short videos as tall tiles, newest first; a tap opens the
// short-video feed on that video; the owner's menu copies a video's link or deletes
// the video after a confirmation.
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
    // The fewest columns that keep every tile at most 200 wide, 2 between tiles, inside 2 at each side.
    readonly property int columns: Math.max(1, Math.ceil((width - 4) / (200 + 2)))
    readonly property real tileWidth: Math.max(0, (width - 4 - (columns - 1) * 2) / columns)

    // The height of the view the tab scrolls in, below the pinned tab bar: without videos
    // the empty state fills what the series row leaves of it (240 at least).
    property real viewHeight: 0
    readonly property real emptyHeight: Math.max(240, viewHeight - series.height)

    height: videosModel.count === 0 && !videosModel.isLoading ? series.height + emptyHeight : grid.y + grid.height + 32

    ProfileVideosModel { id: videosModel }

    property int menuIndex: -1
    property string menuId: ""
    function openMenu(tile, index, id) {
        tab.menuIndex = index
        tab.menuId = id
        const at = tile.mapToItem(tab, tile.width - 4, 36)
        tileMenu.x = Math.max(0, at.x - tileMenu.width)
        tileMenu.y = at.y
        tileMenu.open()
    }

    Menu {
        id: tileMenu
        objectName: "profileVideoMenu"
        width: 180
        background: Rectangle { implicitWidth: 180; color: AppTheme.sheetBackground; radius: 12; border.color: AppTheme.cardBorderColor }
        MenuItem {
            id: shareItem
            objectName: "profileVideoMenuShare"
            height: 48
            contentItem: Text { leftPadding: 8; verticalAlignment: Text.AlignVCenter; text: "\uf064   Share"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.textPrimary }
            background: Rectangle { color: shareItem.highlighted ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"; radius: 8 }
            onTriggered: videosModel.share(tab.menuIndex)
        }
        MenuItem {
            id: deleteItem
            objectName: "profileVideoMenuDelete"
            height: 48
            contentItem: Text { leftPadding: 8; verticalAlignment: Text.AlignVCenter; text: "\uf2ed   Delete"; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 14; color: "#E53935" }
            background: Rectangle { color: deleteItem.highlighted ? Qt.rgba(0.9, 0.22, 0.2, 0.10) : "transparent"; radius: 8 }
            onTriggered: confirmDelete.open()
        }
    }

    Dialog {
        id: confirmDelete
        objectName: "profileVideoDeleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        // A screen reader meets it by its heading; the keys go into it.
        title: "Delete Video?"
        focus: true
        width: Math.min(420, (parent ? parent.width : 480) - 48)
        padding: 20
        background: Rectangle { color: AppTheme.sheetBackground; radius: 18 }
        header: Text {
            leftPadding: 20
            topPadding: 20
            text: "Delete Video?"
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppTheme.textPrimary
        }
        contentItem: Text {
            objectName: "profileVideoDeleteText"
            wrapMode: Text.Wrap
            text: "This will permanently delete this loop from your profile and the public feed. This action cannot be undone."
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textSecondary
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            rightPadding: 20
            bottomPadding: 16
            spacing: 20
            Text {
                objectName: "profileVideoDeleteConfirm"
                text: "Delete"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: "#E53935"
                QmTapArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    name: "Delete"
                    ringRadius: 4
                    onTapped: {
                        confirmDelete.close()
                        videosModel.deleteVideo(tab.menuId)
                    }
                }
            }
            Text {
                objectName: "profileVideoDeleteCancel"
                text: "Cancel"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                color: AppTheme.textPrimary
                QmTapArea { anchors.fill: parent; anchors.margins: -4; name: "Cancel"; ringRadius: 4; onTapped: confirmDelete.close() }
            }
        }
    }

    Popup {
        objectName: "profileVideoDeleting"
        parent: Overlay.overlay
        anchors.centerIn: parent
        visible: videosModel.deletingId.length > 0
        modal: true
        closePolicy: Popup.NoAutoClose
        background: Rectangle { color: AppTheme.sheetBackground; radius: 16 }
        contentItem: BusyIndicator { running: true; implicitWidth: 48; implicitHeight: 48 }
    }
    onActiveChanged: if (active) videosModel.start()
    Component.onCompleted: if (active) videosModel.start()

    // The avatar's video series above the grid; no room when it has none.
    SeriesRow {
        id: series
        objectName: "profileVideoSeries"
        width: tab.width
        visible: !(videosModel.count === 0 && videosModel.isLoading) && series.controller.cards.length > 0
        store: "videos"
        avatarId: videosModel.avatarId
        heading: "Series"
        ink: AppTheme.textPrimary
        posterWidth: 122
        // The series row's own scrolling near its end asks for more videos too.
        // (Only once the person has moved it: laying the row out moves it too.)
        onScrolled: (position, extent) => { if (extent > 0 && position > 0 && position >= extent - 600) videosModel.loadMore() }
        onFailure: (title, text) => QmToast.showBottomSnackbar(text, title, Qt.rgba(0.84, 0.27, 0.27, 0.9), 3000)
        onOpenFeed: Navigator.push("ReelsFeedScreen", { usePlaylist: true, initialIndex: 0 }, true)
    }
    Item {
        objectName: "profileVideosEmpty"
        y: series.height
        width: tab.width
        height: tab.emptyHeight
        visible: videosModel.count === 0 && !videosModel.isLoading
        Column {
            anchors.centerIn: parent
            spacing: 8
            Text { objectName: "profileVideosEmptyIcon"; anchors.horizontalCenter: parent.horizontalCenter; text: "\uf03d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 60; color: tab.hint }
            Text { objectName: "profileVideosEmptyText"; anchors.horizontalCenter: parent.horizontalCenter; text: "No videos yet"; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textPrimary }
        }
    }
    Grid {
        id: grid
        objectName: "profileVideosGrid"
        x: 2
        y: series.height + 2
        columns: tab.columns
        spacing: 2
        Repeater {
            model: videosModel.count === 0 && videosModel.isLoading ? 9 : 0
            delegate: Rectangle {
                width: tab.tileWidth
                height: tab.tileWidth / 0.5625
                radius: 4
                color: Qt.rgba(AppTheme.cardColor.r, AppTheme.cardColor.g, AppTheme.cardColor.b, 0.3)
                Text { anchors.centerIn: parent; text: "\uf03d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 30; color: tab.hint }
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
                // While the poster loads a small spinner; without one, a video icon.
                QmSpinner { objectName: "profileVideoSpinner"; anchors.centerIn: parent; width: 18; height: 18; strokeWidth: 2; color: tab.hint; visible: thumb.status === Image.Loading; running: visible }
                Text { anchors.centerIn: parent; visible: thumb.status !== Image.Ready && thumb.status !== Image.Loading; text: "\uf03d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 32; color: tab.hint }
                // The poster decoded at the tile's size, not the picture's own.
                Image {
                    id: thumb
                    objectName: "profileVideoPoster"
                    anchors.fill: parent
                    source: tile.modelData.thumbnailUrl
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: Math.ceil(tile.width * Screen.devicePixelRatio)
                    sourceSize.height: Math.ceil(tile.height * Screen.devicePixelRatio)
                    asynchronous: true
                }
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
                    Text { anchors.centerIn: parent; text: "\uf04b"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 20; color: "white" }
                }
                Row {
                    x: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    spacing: 6
                    Repeater {
                        model: [["\uf144", tile.modelData.views, "Regular"], ["\uf004", tile.modelData.likes, "Solid"]]
                        delegate: Row {
                            id: stat
                            required property var modelData
                            spacing: 3
                            Text { anchors.verticalCenter: parent.verticalCenter; text: stat.modelData[0]; font.family: AppTheme.iconFontFamily; font.styleName: stat.modelData[2]; font.pixelSize: 14; color: "white"; style: Text.Raised; styleColor: Qt.rgba(0, 0, 0, 0.45) }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: stat.modelData[1]; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white"; style: Text.Raised; styleColor: Qt.rgba(0, 0, 0, 0.45) }
                        }
                    }
                }
                QmTapArea {
                    objectName: "profileVideoPlay"
                    anchors.fill: parent
                    name: "Play video, " + tile.modelData.views + " views"
                    ringRadius: 0
                    onTapped: if (videosModel.openVideo(tile.index)) Navigator.push("ReelsFeedScreen", { initialIndex: tile.index, showBackButton: false })
                }
                ProfileCircleButton {
                    objectName: "profileVideoMore_" + tile.modelData.id
                    visible: !videosModel.isGuest
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    width: 28
                    height: 28
                    radius: 14
                    glyph: "\uf142"
                    name: "More for this video"
                    glyphSize: 16
                    fill: Qt.rgba(0, 0, 0, 0.45)
                    ring: "transparent"
                    shadow: "transparent"
                    ink: "white"
                    onClicked: tab.openMenu(tile, tile.index, tile.modelData.id)
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Global Trending": recommended tracks in columns of three with their live views,
// likes and comments; a tap plays one.
Item {
    id: row
    objectName: "dashboardTrending"
    property alias avatarId: trending.avatarId
    property bool active: false
    // The page is on screen: coming back to it reads the counts again.
    property bool shown: true
    readonly property DashboardTrending section: trending

    height: 300
    DashboardTrending { id: trending }
    onActiveChanged: if (active) trending.start()
    onShownChanged: trending.setTabActive(shown)
    Component.onCompleted: {
        trending.setTabActive(shown)
        if (active)
            trending.start()
    }

    BusyIndicator { anchors.centerIn: parent; visible: trending.isLoading; running: visible }
    Column {
        anchors.centerIn: parent
        visible: !trending.isLoading && trending.count === 0
        spacing: 8
        Text { objectName: "dashboardTrendingEmptyIcon"; anchors.horizontalCenter: parent.horizontalCenter; text: "\ue098"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 48; color: AppTheme.textSecondary }
        Text { objectName: "dashboardTrendingEmpty"; anchors.horizontalCenter: parent.horizontalCenter; text: "No trending content yet"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
    }
    ListView {
        objectName: "dashboardTrendingStrip"
        anchors.fill: parent
        visible: !trending.isLoading && trending.count > 0
        orientation: ListView.Horizontal
        spacing: 12
        // 16 at both ends; every column, the last too, has 12 after it.
        leftMargin: 16
        rightMargin: 16 + 12
        clip: true
        model: trending.columns
        delegate: Column {
            id: column
            required property var modelData
            width: 220
            spacing: 8
            Repeater {
                model: column.modelData
                delegate: GlassCard {
                    id: card
                    required property var modelData
                    objectName: "dashboardTrendingCard_" + modelData.id
                    width: 220
                    height: 92
                    radius: 12
                    // A screen reader and the keys reach the card as the button that plays it.
                    Rectangle { objectName: "dashboardCardFocusRing"; anchors.fill: parent; z: 5; radius: card.radius; color: "transparent"; border.width: 2; border.color: AppTheme.accentColor; visible: cardTap.activeFocus }
                    MusicArtwork {
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        edge: 80
                        radius: 10
                        artworkUrl: card.modelData.artworkUrl
                        fileUrl: card.modelData.fileUrl
                    }
                    Column {
                        x: 96
                        width: card.width - 104
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text { objectName: "dashboardTrendingTitle_" + card.modelData.id; width: parent.width; text: card.modelData.title; elide: Text.ElideRight; maximumLineCount: 1; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold; color: AppTheme.textPrimary }
                        Text { objectName: "dashboardTrendingArtist_" + card.modelData.id; width: parent.width; visible: card.modelData.artist.length > 0; text: card.modelData.artist; elide: Text.ElideRight; maximumLineCount: 1; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textSecondary }
                        Flow {
                            width: parent.width
                            spacing: 8
                            Repeater {
                                model: [["\uf04b", card.modelData.views, "Views"], ["\uf004", card.modelData.likes, "Likes"], ["\uf075", card.modelData.comments, "Comments"]]
                                delegate: Row {
                                    id: counter
                                    required property var modelData
                                    spacing: 3
                                    Text { anchors.verticalCenter: parent.verticalCenter; text: counter.modelData[0]; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.textSecondary }
                                    Text { objectName: "dashboardTrending" + counter.modelData[2] + "_" + card.modelData.id; anchors.verticalCenter: parent.verticalCenter; text: counter.modelData[1]; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textSecondary }
                                }
                            }
                        }
                    }
                    QmTapArea { id: cardTap; anchors.fill: parent; name: "Play " + card.modelData.title; ringColor: "transparent"; onTapped: trending.playMusic(card.modelData.index) }
                }
            }
        }
    }
}

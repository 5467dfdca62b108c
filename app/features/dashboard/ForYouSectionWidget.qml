pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Your Music": the first 20 of the current avatar's own tracks, one tap plays one.
Item {
    id: strip
    objectName: "dashboardMusicStrip"
    readonly property DashboardYourMusic section: music

    height: music.face === "tracks" ? 260 : 200
    DashboardYourMusic { id: music }
    Component.onCompleted: music.start()

    BusyIndicator { anchors.centerIn: parent; visible: music.face === "loading"; running: visible }
    Column {
        anchors.centerIn: parent
        visible: music.face === "login" || music.face === "empty"
        spacing: 8
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf001"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 48; color: AppTheme.textSecondary }
        Text {
            objectName: "dashboardMusicEmpty"
            width: Math.min(strip.width - 32, 420)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: music.emptyText
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textSecondary
        }
    }
    ListView {
        anchors.fill: parent
        visible: music.face === "tracks"
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 16
        rightMargin: 16
        clip: true
        model: music.items
        delegate: GlassCard {
            id: card
            required property var modelData
            required property int index
            objectName: "dashboardMusicCard_" + index
            width: 180
            height: 250
            radius: 14
            // A screen reader and the keys reach the card as the button that plays it.
            Rectangle { objectName: "dashboardCardFocusRing"; anchors.fill: parent; z: 5; radius: card.radius; color: "transparent"; border.width: 2; border.color: AppTheme.accentColor; visible: cardTap.activeFocus }
            Item {
                id: artBox
                width: card.width
                height: 180
                MusicArtwork {
                    anchors.fill: parent
                    edge: 180
                    radius: 14
                    objectName: "dashboardMusicArtwork"
                    artworkUrl: card.modelData.artworkUrl
                    fileUrl: card.modelData.fileUrl
                    embeddedArt: card.modelData.embeddedArt
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 54
                    radius: 14
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.6) }
                    }
                }
                Rectangle {
                    objectName: "dashboardMusicPlay_" + card.index
                    x: 10
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    height: 26
                    width: playRow.implicitWidth + 16
                    radius: 13
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Row {
                        id: playRow
                        anchors.centerIn: parent
                        spacing: 5
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf04b"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: "white" }
                        Text { objectName: "dashboardMusicPlays_" + card.index; anchors.verticalCenter: parent.verticalCenter; visible: text.length > 0; text: card.modelData.plays; font.family: AppTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: "white" }
                    }
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 10
                    width: 24
                    height: 24
                    radius: 12
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Text { anchors.centerIn: parent; text: "\uf023"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 10; color: "white" }
                }
                // The card's ring shows while this has the keys.
                QmTapArea { id: cardTap; anchors.fill: parent; name: "Play " + card.modelData.title; ringColor: "transparent"; onTapped: music.playMusic(card.index) }
            }
            Column {
                x: 10
                anchors.top: artBox.bottom
                anchors.topMargin: 8
                width: card.width - 20
                spacing: 2
                Text { objectName: "dashboardMusicTitle_" + card.index; width: parent.width; text: card.modelData.title; elide: Text.ElideRight; maximumLineCount: 1; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold; color: AppTheme.textPrimary }
                Text { objectName: "dashboardMusicGenre_" + card.index; width: parent.width; text: card.modelData.genre; elide: Text.ElideRight; maximumLineCount: 1; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textSecondary }
            }
        }
    }
}

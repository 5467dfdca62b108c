import QtQuick
import QtQuick.Controls
import Quillmere

// The player inside a music post: the cover in a square, a large play and pause button,
// title and artist, a seek bar with the position and length, and "Open" for the
// expanded music player. It plays through the app-wide player and shows itself as
// playing only while that player's current track is this post's.
Rectangle {
    id: card
    property string audioUrl: ""
    property string coverUrl: ""
    property string title: ""
    property string artist: ""
    property string postId: ""
    property var durationMs: undefined
    property string sourceId: ""
    property string avatarId: ""
    property bool fullBleed: false
    property bool pauseWhenHidden: false
    property bool covered: false
    property real visibleShare: 0
    readonly property FeedMusicPlayerState player: state_

    implicitHeight: fullBleed ? width : Math.min(width, 320)
    radius: fullBleed ? 0 : 16
    clip: true
    color: AppTheme.cardColor
    border.width: fullBleed ? 0 : 0.5
    border.color: AppTheme.cardBorderColor
    onVisibleShareChanged: state_.onVisibilityChanged(visibleShare)
    Component.onCompleted: if (visibleShare > 0) state_.onVisibilityChanged(visibleShare)

    FeedMusicPlayerState {
        id: state_
        audioUrl: card.audioUrl
        coverUrl: card.coverUrl
        title: card.title
        artist: card.artist
        postId: card.postId
        durationMs: card.durationMs
        sourceId: card.sourceId
        avatarId: card.avatarId
        pauseWhenHidden: card.pauseWhenHidden
        covered: card.covered
    }

    // The picture and its controls sit in a square: the whole card on the post page,
    // a centred square as high as the card in the feed.
    Item {
        id: square
        objectName: "feedMusicSquare"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(card.width, card.height)
        height: width

        Image {
            id: cover
            objectName: "feedMusicCover"
            anchors.fill: parent
            source: card.coverUrl
            sourceSize.width: square.width > 0 ? Math.ceil(square.width) : 320
            sourceSize.height: square.height > 0 ? Math.ceil(square.height) : 320
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        QmFaIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(12, parent.height / 2 - 150)
            visible: cover.status !== Image.Ready && cover.status !== Image.Loading
            text: "\uf001"
            size: 40
            color: "#74747E"
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 0.4; color: "transparent" }
                GradientStop { position: 0.65; color: Qt.rgba(0, 0, 0, 0.3) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
            }
        }
        MouseArea {
            objectName: "feedMusicTap"
            anchors.fill: parent
            onClicked: state_.togglePlayPause()
        }
        Rectangle {
            anchors.centerIn: parent
            width: 64; height: 64; radius: 32
            color: Qt.rgba(0, 0, 0, 0.5)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.3)
            QmFaIcon {
                objectName: "feedMusicGlyph"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: text === "\uf04b" ? 3 : 0
                text: state_.isCurrentTrack && state_.isPlaying ? "\uf04c" : "\uf04b"
                size: 24
                color: "white"
            }
        }
        Column {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 14 }
            spacing: 2
            Text {
                objectName: "feedMusicTitle"
                width: parent.width
                visible: card.title.length > 0
                text: card.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: QmDt.fontFamily; font.pixelSize: 16; font.bold: true
                color: "white"
            }
            Text {
                objectName: "feedMusicArtist"
                width: parent.width
                visible: card.artist.length > 0
                text: card.artist
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: QmDt.fontFamily; font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.8)
            }
            Slider {
                id: bar
                objectName: "feedMusicSeek"
                width: parent.width
                height: 24
                from: 0
                to: 1
                value: state_.progress
                // A card that cannot seek keeps its bar on the progress; one that can goes back
                // to following the player once the bar is let go.
                onMoved: {
                    state_.seek(value)
                    if (!state_.canSeek)
                        value = Qt.binding(() => state_.progress)
                }
                onPressedChanged: if (!pressed) value = Qt.binding(() => state_.progress)
            }
            Item {
                width: parent.width
                height: 18
                Text {
                    objectName: "feedMusicPosition"
                    anchors.left: parent.left
                    text: state_.positionText
                    font.family: QmDt.fontFamily; font.pixelSize: 12
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
                Item {
                    objectName: "feedMusicOpen"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: openRow.implicitWidth
                    height: parent.height
                    Row {
                        id: openRow
                        spacing: 4
                        QmFaIcon { text: "\uf35d"; size: 11; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Open"; font.family: QmDt.fontFamily; font.pixelSize: 12; font.bold: true; color: "white" }
                    }
                    MouseArea { anchors.fill: parent; onClicked: state_.openInFullPlayer() }
                }
                Text {
                    objectName: "feedMusicLength"
                    anchors.right: parent.right
                    text: state_.lengthText
                    font.family: QmDt.fontFamily; font.pixelSize: 12
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
            }
        }
    }
}

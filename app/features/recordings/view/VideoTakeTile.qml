pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One take in the video grid: its poster with the length, a star when starred, the
// menu and the play mark; below, the script's title and the take's label and time.
Item {
    id: tile
    required property RecordingsScreenModel library
    required property var take
    signal play(string takeId)
    // The take's menu is the screen's, one for every tile.
    signal menuRequested(var take)
    objectName: "videoTile_" + take.id

    Rectangle {
        id: poster
        width: parent.width
        height: parent.height - 7 - takeTitle.height - 2 - takeLine.height
        radius: 14
        clip: true
        color: AppTheme.cardColorElevated
        Text {
            objectName: "takePosterPlaceholder"
            anchors.centerIn: parent
            visible: posterImage.status !== Image.Ready
            text: "\uf008"
            color: AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 26
        }
        // The poster covers the area, cut to its rounded corners (a clip is square).
        QmRoundImage {
            id: posterImage
            objectName: "takePoster"
            anchors.fill: parent
            radius: poster.radius
            source: tile.take.poster.length > 0 ? "file://" + tile.take.poster : ""
        }
        TapHandler { onTapped: tile.play(tile.take.id) }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 46
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
            }
        }
        Rectangle {
            x: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            radius: 7
            color: Qt.rgba(0, 0, 0, 0.55)
            width: durationText.implicitWidth + 14
            height: durationText.implicitHeight + 6
            Text {
                id: durationText
                objectName: "takeDuration"
                anchors.centerIn: parent
                text: tile.take.duration
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Rectangle {
            objectName: "takeStar"
            visible: tile.take.favourite
            x: 8
            y: 8
            radius: 7
            color: Qt.rgba(0, 0, 0, 0.55)
            width: 23
            height: 19
            Text {
                anchors.centerIn: parent
                text: "\uf005"
                color: "#FFC933"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
            }
        }
        Rectangle {
            objectName: "takeMenuButton"
            anchors.right: parent.right
            anchors.rightMargin: 2
            y: 2
            width: 28
            height: 28
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.42)
            Text {
                anchors.centerIn: parent
                text: "\uf141"
                color: "white"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
            }
            // Takes the press for itself, so the poster underneath does not play the take too.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: tile.menuRequested(tile.take)
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(0, 0, 0, 0.38)
            border.color: Qt.rgba(1, 1, 1, 0.55)
            border.width: 1
            Text {
                objectName: "takePlayIcon"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                text: "\uf04b"
                color: "white"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 26
            }
        }
    }
    Text {
        id: takeTitle
        objectName: "takeTitle"
        anchors.top: poster.bottom
        anchors.topMargin: 7
        width: parent.width
        text: tile.take.title
        elide: Text.ElideRight
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    Text {
        id: takeLine
        objectName: "takeLine"
        anchors.top: takeTitle.bottom
        anchors.topMargin: 2
        width: parent.width
        text: tile.take.line
        elide: Text.ElideRight
        color: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }

}

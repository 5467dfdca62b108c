import QtQuick
import Quillmere

// A tile of a videos-home row: the thumbnail with a shade, a play badge and the
// views, and the caption in at most two lines. No picture, no tile.
Item {
    id: tile
    required property var modelData
    required property int index
    property real tileWidth: 122
    property real tileHeight: 216.89
    property color ink: "white"
    property VideosHomeController controller
    readonly property bool shown: (modelData.thumbnail_url || "") !== ""
    readonly property int views: modelData.engagement && modelData.engagement.views ? modelData.engagement.views : 0
    signal tapped(var video)
    width: shown ? tileWidth + 4 : 0
    height: shown ? tileHeight + 44 : 0
    visible: shown

    Rectangle {
        id: picture
        x: 2
        width: tile.tileWidth
        height: tile.tileHeight
        radius: 10
        // Grey while the picture loads; a picture that fails leaves the screen's own
        // background under the shade and the badge.
        color: tilePicture.status === Image.Error ? "transparent" : "#3A3A3A"
        clip: true
        QmRoundImage {
            id: tilePicture
            objectName: "videosHomeTilePicture"
            anchors.fill: parent
            radius: picture.radius
            source: tile.modelData.thumbnail_url || ""
            sourceWidth: Math.max(240, Math.min(520, Math.round(tile.tileWidth * Screen.devicePixelRatio)))
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 56
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 38
            height: 38
            radius: 19
            color: Qt.rgba(0, 0, 0, 0.45)
            QmFaIcon { anchors.centerIn: parent; anchors.horizontalCenterOffset: 2; text: "\uf04b"; size: 14; color: "white" }
        }
        Row {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            spacing: 4
            visible: tile.views > 0
            QmFaIcon { text: "\uf06e"; size: 11; color: "white" }
            Text { text: tile.controller ? tile.controller.formatCount(tile.views) : ""; color: "white"; font.pixelSize: 11; font.weight: Font.DemiBold }
        }
    }
    Text {
        x: 2
        anchors.top: picture.bottom
        anchors.topMargin: 6
        width: tile.tileWidth
        visible: (tile.modelData.scene_text || "") !== ""
        text: tile.modelData.scene_text || ""
        color: tile.ink
        font.pixelSize: 12
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
    }
    // A screen reader meets the tile as a button named by the video's words ("Video" without
    // any); Tab stops on it and Space or Enter plays it.
    QmTapArea {
        anchors.fill: parent
        ringRadius: 10
        ringColor: tile.ink
        name: (tile.modelData.scene_text || tile.modelData.title || "").trim() || "Video"
        description: tile.controller && tile.views > 0 ? tile.controller.formatCount(tile.views) + " views" : ""
        onTapped: tile.tapped(tile.modelData)
        // Reached by the keys, the row scrolls sideways to it.
        onActiveFocusChanged: if (activeFocus && tile.ListView.view) tile.ListView.view.positionViewAtIndex(tile.index, ListView.Contain)
    }
}

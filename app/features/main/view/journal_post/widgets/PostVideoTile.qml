import QtQuick
import QtQuick.Controls
import Quillmere

// One 100 x 100 video of a draft: its thumbnail (an address or a file), else its first
// frame; a play button in the middle and a remove button at the top right.
Item {
    id: tile
    objectName: "videoTile"
    property var video: ({})
    property PostVideoFrames frames: null
    signal remove()
    signal play()

    readonly property string thumb: video && video.thumbnailUrl ? String(video.thumbnailUrl).trim() : ""
    readonly property bool thumbFailed: thumbImage.status === Image.Error
    readonly property bool wantsFrame: thumb.length === 0 || thumbFailed
    readonly property var frame: frames && frames.frames[video.id] !== undefined ? frames.frames[video.id] : null
    readonly property bool light: AppTheme.isLightMode

    width: QmScale.w(100)
    height: width
    onWantsFrameChanged: if (wantsFrame && frames) frames.request(String(video.id), String(video.url))
    Component.onCompleted: if (wantsFrame && frames) frames.request(String(video.id), String(video.url))

    Rectangle {
        anchors.fill: parent
        radius: QmScale.r(10)
        color: AppTheme.cardColor
        clip: true
        Image {
            id: thumbImage
            objectName: "videoThumbnail"
            anchors.fill: parent
            visible: !tile.wantsFrame
            fillMode: Image.PreserveAspectCrop
            // Decoded at the tile's size, not the picture's own.
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
            asynchronous: true
            source: tile.thumb.length === 0 ? ""
                  : (tile.thumb.startsWith("http://") || tile.thumb.startsWith("https://") || tile.thumb.startsWith("file:"))
                    ? tile.thumb : "file://" + tile.thumb
        }
        Image {
            objectName: "videoFrame"
            anchors.fill: parent
            visible: tile.wantsFrame && typeof tile.frame === "string" && tile.frame.length > 0
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
            cache: false
            source: visible ? tile.frame : ""
        }
        BusyIndicator {
            objectName: "videoFrameLoader"
            visible: tile.wantsFrame && tile.frame === null
            running: visible
            anchors.centerIn: parent
            width: QmScale.w(18)
            height: width
            // Fusion draws the ring in these.
            palette.dark: AppTheme.accentInk
            palette.text: AppTheme.accentInk
        }
    }
    Rectangle {
        objectName: "playVideo"
        anchors.centerIn: parent
        width: QmScale.w(36)
        height: width
        radius: width / 2
        color: tile.light ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0, 0, 0, 0.45)
        QmFaIcon { anchors.centerIn: parent; anchors.horizontalCenterOffset: 1; text: "\uf04b"; size: QmScale.w(13); color: tile.light ? "#243446" : "white" }
        MouseArea { anchors.fill: parent; onClicked: tile.play() }
    }
    Rectangle {
        objectName: "removeVideo"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: QmScale.w(4)
        width: QmScale.w(22)
        height: width
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.7)
        QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: QmScale.w(11); color: "white" }
        MouseArea { anchors.fill: parent; onClicked: tile.remove() }
    }
}

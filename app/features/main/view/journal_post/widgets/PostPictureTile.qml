import QtQuick
import QtQuick.Controls
import Quillmere

// One 100 x 100 picture of a draft, cropped to fill, with its tag badge and a remove
// button; without a picture it is the tile of a picture being generated.
Item {
    id: tile
    objectName: "pictureTile"
    property var picture: null
    // Its place among the draft's pictures, from 1, for its name.
    property int number: 0
    signal remove()
    signal open()

    width: QmScale.w(100)
    height: width

    Rectangle {
        anchors.fill: parent
        radius: QmScale.r(10)
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.dividerColor
        clip: true
        QmFaIcon {
            anchors.centerIn: parent
            visible: tile.picture !== null && shown.status !== Image.Ready
            text: "\uf03e"
            size: QmScale.w(22)
            color: AppTheme.dividerColor
        }
        BusyIndicator {
            objectName: "generatingTile"
            visible: tile.picture === null
            running: visible
            anchors.centerIn: parent
            width: QmScale.w(22)
            height: width
            // Fusion draws the ring in these.
            palette.dark: AppTheme.accentInk
            palette.text: AppTheme.accentInk
        }
        Image {
            id: shown
            anchors.fill: parent
            visible: tile.picture !== null
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            sourceSize.width: width * 2
            source: {
                if (!tile.picture)
                    return ""
                const url = String(tile.picture.imageUrl)
                if (tile.picture.isLocal && !url.startsWith("file:"))
                    return "file://" + url
                return url
            }
        }
    }
    // A click, Enter or Space opens the picture's detail.
    QmTapArea {
        objectName: "pictureTileOpen"
        anchors.fill: parent
        enabled: tile.picture !== null
        name: "Picture " + tile.number
        description: badge.visible ? badgeText.text : ""
        ringRadius: QmScale.r(10)
        onTapped: tile.open()
    }
    Rectangle {
        id: badge
        objectName: "tagBadge"
        readonly property string tag: tile.picture ? String(tile.picture.tag) : "none"
        visible: tag === "context" || tag === "final"
        x: QmScale.w(6)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QmScale.w(6)
        width: badgeRow.implicitWidth + QmScale.w(10)
        height: QmScale.h(18)
        radius: height / 2
        color: tag === "context" ? Qt.rgba(0, 0.59, 0.53, 0.9) : Qt.rgba(1, 0.63, 0, 0.9)
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 3
            QmFaIcon { text: badge.tag === "context" ? "\ue2ca" : "\uf00c"; size: QmScale.w(8); color: "white" }
            Text {
                id: badgeText
                objectName: "tagBadgeText"
                text: badge.tag === "context" ? "Reference" : "Final"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(9)
                font.weight: Font.DemiBold
            }
        }
    }
    Rectangle {
        objectName: "removePicture"
        visible: tile.picture !== null
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: QmScale.w(4)
        width: QmScale.w(22)
        height: width
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.7)
        QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: QmScale.w(11); color: "white" }
        QmTapArea {
            objectName: "removePictureTap"
            anchors.fill: parent
            name: "Remove picture " + tile.number
            ringRadius: width / 2
            onTapped: tile.remove()
        }
    }
}

import QtQuick
import Quillmere

// The hero of the videos home: the first video's picture with shades, the creator,
// the headline, a short synopsis, the views and the My List, Play and Info actions.
Item {
    id: hero
    property var video: ({})
    property VideosHomeController controller
    readonly property var creator: video && video.creator ? video.creator : ({})
    readonly property int views: video && video.engagement && video.engagement.views ? video.engagement.views : 0
    readonly property string headline: controller ? controller.heroHeadline(video) : ""
    readonly property string synopsis: controller ? controller.heroSynopsis(video).trim() : ""
    signal play()
    signal openCreator(var creator)
    signal info()
    visible: video && video.id !== undefined
    clip: true

    Rectangle { anchors.fill: parent; color: "#2A2A2A" }
    Image {
        objectName: "videosHomeHeroPicture"
        anchors.fill: parent
        source: hero.video.thumbnail_url || ""
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        asynchronous: true
        sourceSize.width: Math.max(400, Math.min(960, Math.round(width * Screen.devicePixelRatio)))
    }
    Rectangle {
        width: parent.width
        height: 120
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.55) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * 0.4
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.62; color: Qt.rgba(0, 0, 0, 0.78) }
            GradientStop { position: 1; color: "black" }
        }
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 6
        spacing: 8
        Row {
            spacing: 10
            visible: (hero.creator.name || "") !== "" || (hero.creator.avatar_url || "") !== ""
            Rectangle {
                width: 46
                height: 46
                radius: 23
                color: "#333333"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.5)
                QmRoundImage { id: creatorPicture; anchors.fill: parent; anchors.margins: 1; source: hero.creator.avatar_url || "" }
                // A person when there is no picture or it failed to load.
                QmFaIcon {
                    objectName: "videosHomeHeroCreatorIcon"
                    anchors.centerIn: parent
                    visible: (hero.creator.avatar_url || "") === "" || creatorPicture.status === Image.Error
                    text: "\uf007"
                    size: 18
                    color: "white"
                }
                QmTapArea {
                    anchors.fill: parent
                    ringRadius: width / 2
                    ringColor: "white"
                    name: hero.creator.name || "Creator"
                    description: "Open the creator's profile"
                    onTapped: hero.openCreator(hero.creator)
                }
            }
            Text {
                objectName: "videosHomeHeroCreator"
                anchors.verticalCenter: parent.verticalCenter
                text: hero.creator.name || ""
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                maximumLineCount: 2
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "videosHomeHeadline"
            width: parent.width
            visible: text.length > 0
            text: hero.headline
            maximumLineCount: 1
            color: "white"
            font.pixelSize: 26
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            objectName: "videosHomeSynopsis"
            width: parent.width
            visible: text.length > 0
            text: hero.synopsis
            color: Qt.rgba(1, 1, 1, 0.85)
            font.pixelSize: 14
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Text {
            objectName: "videosHomeViews"
            visible: hero.views > 0
            text: (hero.controller ? hero.controller.formatCount(hero.views) : "") + " views"
            color: Qt.rgba(1, 1, 1, 0.75)
            font.pixelSize: 12
        }
        // With the column's spacing on both sides, the actions sit 32 below the texts.
        Item { width: 1; height: 16 }
        Item {
            width: parent.width
            height: 42
            Column {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\u002b"; size: 18; color: "white" }
                Text { text: "My List"; color: "white"; font.pixelSize: 11 }
            }
            Rectangle {
                objectName: "videosHomePlay"
                anchors.centerIn: parent
                width: 136
                height: 42
                radius: 21
                color: "white"
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    QmFaIcon { text: "\uf04b"; size: 14; color: "black" }
                    Text { text: "Play"; color: "black"; font.pixelSize: 15; font.weight: Font.DemiBold }
                }
                QmTapArea {
                    anchors.fill: parent
                    ringRadius: parent.radius
                    ringColor: "black"
                    name: "Play"
                    onTapped: hero.play()
                }
            }
            Item {
                objectName: "videosHomeInfo"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: infoColumn.implicitWidth
                height: infoColumn.implicitHeight
                Column {
                    id: infoColumn
                    spacing: 2
                    QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf05a"; size: 18; color: "white" }
                    Text { text: "Info"; color: "white"; font.pixelSize: 11 }
                }
                QmTapArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    ringColor: "white"
                    name: "Info"
                    onTapped: hero.info()
                }
            }
        }
    }
}

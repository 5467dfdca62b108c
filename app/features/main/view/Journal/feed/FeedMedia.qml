pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The pictures of a card: one picture at its own proportions between 100 and 500
// high, or a square carousel (at most 400 high) swiped sideways, with a page counter
// and dots. The pictures take no taps: a tap opens the post.
Item {
    id: media
    property var urls: []
    readonly property bool single: urls.length === 1
    property int page: 0
    readonly property bool light: AppTheme.isLightMode
    // Pictures are decoded no larger than they are shown.
    readonly property int decodeWidth: width > 0 ? Math.ceil(width) : 720

    height: urls.length === 0 ? 0 : (single ? Math.max(100, Math.min(500, singleImage.status === Image.Ready && singleImage.implicitWidth > 0
                                                                     ? width * singleImage.implicitHeight / singleImage.implicitWidth : 200))
                                            : Math.min(400, width))
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: media.light ? "#EEEEEE" : AppTheme.cardColor
        border.width: 0.5
        border.color: AppTheme.cardBorderColor
        clip: true
        visible: media.urls.length > 0

        Image {
            id: singleImage
            objectName: "feedSinglePicture"
            anchors.fill: parent
            visible: media.single
            source: media.single ? media.urls[0] : ""
            // Decoded at the card's width (its height follows the picture's proportions).
            sourceSize.width: media.decodeWidth
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        ListView {
            id: pager
            objectName: "feedCarousel"
            anchors.fill: parent
            visible: !media.single
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            model: media.single ? [] : media.urls
            interactive: true
            onCurrentIndexChanged: media.page = currentIndex
            delegate: Image {
                required property string modelData
                width: pager.width
                height: pager.height
                source: modelData
                sourceSize.width: media.decodeWidth
                sourceSize.height: Math.min(400, media.decodeWidth)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }
        Rectangle {
            objectName: "feedCarouselCounter"
            visible: !media.single
            anchors { top: parent.top; right: parent.right; topMargin: 8; rightMargin: 8 }
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.75)
            width: counter.implicitWidth + 16
            height: 22
            Text {
                id: counter
                anchors.centerIn: parent
                text: (media.page + 1) + "/" + media.urls.length
                color: "white"
                font.family: QmDt.fontFamily
                font.pixelSize: 12
            }
        }
        Row {
            visible: !media.single
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 12 }
            spacing: 6
            Repeater {
                model: media.single ? 0 : media.urls.length
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === media.page
                    anchors.verticalCenter: parent.verticalCenter
                    width: current ? 8 : 6
                    height: width
                    radius: width / 2
                    color: current ? "white" : (media.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
                    Behavior on width { NumberAnimation { duration: 200 } }
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The pictures of a card: one picture at its own proportions between 100 and 500
// high, or a square carousel (at most 400 high) swiped sideways, with a page counter
// and dots. The pictures take no taps: a tap opens the post.
Item {
    id: media
    property var urls: []
    // The post page's carousel: every picture, even a single one, in a 4:5 frame with
    // no border or corners, the counter 12 in and blue dots.
    property bool detail: false
    readonly property bool single: urls.length === 1 && !detail
    property int page: 0
    readonly property bool light: AppTheme.isLightMode
    // Pictures are decoded no larger than they are shown.
    readonly property int decodeWidth: width > 0 ? Math.ceil(width) : 720

    height: urls.length === 0 ? 0 : detail ? width / 0.8 : (single ? Math.max(100, Math.min(500, singleImage.status === Image.Ready && singleImage.implicitWidth > 0
                                                                     ? width * singleImage.implicitHeight / singleImage.implicitWidth : 200))
                                            : Math.min(400, width))
    Rectangle {
        anchors.fill: parent
        radius: media.detail ? 0 : 16
        color: media.light && !media.detail ? "#EEEEEE" : AppTheme.cardColor
        border.width: media.detail ? 0 : 0.5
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
        PictureState {
            visible: media.single
            anchors.fill: parent
            status: singleImage.status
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
                id: pageImage
                required property string modelData
                width: pager.width
                height: pager.height
                source: modelData
                sourceSize.width: media.decodeWidth
                sourceSize.height: Math.min(400, media.decodeWidth)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                PictureState {
                    anchors.fill: parent
                    status: pageImage.status
                }
            }
        }
        Rectangle {
            objectName: "feedCarouselCounter"
            visible: media.urls.length > 1
            anchors { top: parent.top; right: parent.right; topMargin: media.detail ? 12 : 8; rightMargin: media.detail ? 12 : 8 }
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
            objectName: "feedCarouselDots"
            visible: media.urls.length > 1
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
                    color: current ? (media.detail ? "#1D9BF0" : "white") : (media.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
                    Behavior on width { NumberAnimation { duration: media.detail ? 180 : 200 } }
                    Behavior on color { ColorAnimation { duration: media.detail ? 180 : 200 } }
                }
            }
        }
    }

    // While a picture loads, a small spinner on the placeholder; when it cannot be
    // loaded, a picture icon in its place.
    component PictureState: Item {
        id: pictureState
        property int status: Image.Null
        QmSpinner {
            objectName: "feedPictureSpinner"
            anchors.centerIn: parent
            width: 20
            height: 20
            strokeWidth: 2
            color: AppTheme.textHint
            visible: pictureState.status === Image.Loading
            running: visible
        }
        QmFaIcon {
            objectName: "feedPictureBroken"
            anchors.centerIn: parent
            visible: pictureState.status === Image.Error
            text: "\uf03e"
            size: 28
            color: AppTheme.textHint
        }
    }
}

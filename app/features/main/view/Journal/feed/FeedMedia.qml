pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The pictures of a card: one picture at its own proportions between 100 and 500
// high, or a square carousel (at most 400 high) swiped sideways, with a page counter
// and dots, and a previous and a next picture button (reached by Tab; Left and Right
// on either turn it too). The pictures take no taps: a tap opens the post.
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
    readonly property bool paged: urls.length > 1
    // Where the carousel is, in words a screen reader says.
    readonly property string position: paged ? "Picture " + (page + 1) + " of " + urls.length : ""

    // Turns the carousel by one picture, no further than the first or the last.
    function turn(by: int) {
        if (!media.paged)
            return
        const to = Math.max(0, Math.min(media.urls.length - 1, pager.currentIndex + by))
        if (to !== pager.currentIndex)
            pager.currentIndex = to
    }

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
            highlightMoveDuration: 250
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
            Accessible.role: Accessible.StaticText
            Accessible.name: media.position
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

    // A round button over the carousel's side: a click, or Enter or Space once Tab has
    // reached it, turns the carousel; Left and Right turn it while it has the keys. Its
    // description tells where the carousel is. At the first or the last picture it dims
    // (its ring does not) but keeps the keys, so they are not dropped at the end.
    component Turn: Item {
        id: turnButton
        property int by: 1
        property string glyph: ""
        property string name: ""
        readonly property bool atEnd: by < 0 ? media.page <= 0 : media.page >= media.urls.length - 1
        visible: media.paged
        anchors.verticalCenter: parent.verticalCenter
        width: 32; height: 32
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Qt.rgba(0, 0, 0, 0.55)
            opacity: turnButton.atEnd ? 0.4 : 1
            QmFaIcon {
                anchors.centerIn: parent
                text: turnButton.glyph
                size: 13
                color: "white"
            }
        }
        QmTapArea {
            objectName: "feedCarouselTurnTap"
            anchors.fill: parent
            anchors.margins: -2
            ringRadius: height / 2
            ringColor: "white"
            name: turnButton.name
            description: media.position
            onTapped: media.turn(turnButton.by)
            Keys.onLeftPressed: media.turn(-1)
            Keys.onRightPressed: media.turn(1)
        }
    }
    Turn {
        objectName: "feedCarouselPrevious"
        by: -1
        glyph: "\uf053"
        name: "Previous picture"
        anchors.left: parent.left; anchors.leftMargin: 8
    }
    Turn {
        objectName: "feedCarouselNext"
        by: 1
        glyph: "\uf054"
        name: "Next picture"
        anchors.right: parent.right; anchors.rightMargin: 8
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

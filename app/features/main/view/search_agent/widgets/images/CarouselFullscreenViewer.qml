pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A post's pictures over the whole window on black, one a page, swiped sideways and
// zoomed (1 to 4 times; a zoomed picture pans and stops the swiping): the counter and
// the close button on top, the page dots and, for a carousel draft, "Prompt &
// regenerate" at the bottom. A slide being redone shows a veil until its new picture
// arrives. open(urls, initialIndex, reviewId) fades it in; closed() when it closes,
// as it fades out; faded() once it has (its maker then destroys it, with its pages
// and zooms). Closing ends the waiting for a redone slide (the backend goes on).
Item {
    id: viewer
    property bool opened: false
    property bool zoomed: false
    signal closed()
    signal faded()
    objectName: "carouselViewer"

    // The item whose window the page covers.
    property Item owner: null
    parent: owner && owner.Window.window ? owner.Window.window.contentItem : owner
    anchors.fill: parent
    opacity: opened ? 1 : 0
    visible: opened || opacity > 0
    z: 1100
    // The route's fade, in and out.
    Behavior on opacity {
        NumberAnimation {
            duration: 300
            easing.type: Easing.InOutQuad
        }
    }
    onOpacityChanged: if (opacity === 0 && !opened) viewer.faded()

    function open(urls, initialIndex, reviewId) {
        carousel.reviewId = reviewId || ""
        carousel.urls = urls
        carousel.index = initialIndex || 0
        pager.currentIndex = carousel.index
        pager.positionViewAtIndex(carousel.index, ListView.Beginning)
        opened = true
    }
    function close() {
        if (!opened)
            return
        carousel.close()
        promptSheet.close()
        opened = false
        viewer.closed()
    }

    CarouselViewerState {
        id: carousel
        // A slide's new picture: the pager stays on the page shown.
        onUrlsChanged: pager.currentIndex = carousel.index
    }
    CarouselPromptSheet { id: promptSheet; owner: viewer; viewer: carousel }

    Rectangle { anchors.fill: parent; color: "#000000"; MouseArea { anchors.fill: parent } }

    ListView {
        id: pager
        objectName: "carousel_pager"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        interactive: !viewer.zoomed
        clip: true
        model: carousel.urls
        onCurrentIndexChanged: {
            carousel.index = currentIndex
            viewer.zoomed = false
        }
        delegate: Item {
            id: page
            required property int index
            required property string modelData
            objectName: "carousel_page_" + index
            width: pager.width
            height: pager.height
            readonly property bool current: ListView.isCurrentItem
            onCurrentChanged: if (!current) { shot.scale = 1; shot.x = 0; shot.y = 0 }
            QuietImage {
                id: shot
                objectName: "carousel_picture_" + page.index
                width: page.width
                height: page.height
                address: MediaAddress.resolve(page.modelData)
                decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, Screen.width > 0 ? Screen.width : 1920)
                fillMode: Image.PreserveAspectFit
            }
            PinchHandler {
                target: shot
                minimumScale: 1
                maximumScale: 4
                onActiveChanged: if (!active) viewer.zoomed = shot.scale > 1.02
            }
            // The mouse wheel zooms within the same 1 to 4.
            WheelHandler {
                onWheel: event => {
                    shot.scale = Math.max(1, Math.min(4, shot.scale * Math.pow(2, event.angleDelta.y / 600)))
                    viewer.zoomed = shot.scale > 1.02
                    if (!viewer.zoomed) { shot.x = 0; shot.y = 0 }
                }
            }
            DragHandler { target: shot; enabled: viewer.zoomed }
            BusyIndicator { anchors.centerIn: parent; visible: shot.loading; running: visible; palette.dark: "#FFFFFF" ; palette.text: "#FFFFFF"}
            QmFaIcon { anchors.centerIn: parent; visible: shot.failed; text: "\uf03e"; size: QmScale.sp(40); color: Qt.rgba(1, 1, 1, 0.5) }
            Rectangle {
                objectName: "carousel_regenerating_" + page.index
                anchors.fill: parent
                visible: carousel.regeneratingSlot === page.index
                color: Qt.rgba(0, 0, 0, 0.6)
                Column {
                    anchors.centerIn: parent
                    spacing: QmScale.w(10)
                    BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible; palette.dark: "#FFFFFF" ; palette.text: "#FFFFFF"}
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Regenerating this slide…"
                        color: "#FFFFFF"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(15)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Takes about a minute — you can leave, it lands on the card."
                        color: Qt.rgba(1, 1, 1, 0.75)
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(12)
                    }
                }
            }
        }
    }

    // The top bar.
    Rectangle {
        objectName: "carousel_counter"
        x: QmScale.w(16)
        y: QmScale.w(16)
        width: counterText.implicitWidth + QmScale.w(20)
        height: QmScale.w(30)
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.5)
        Text {
            id: counterText
            objectName: "carousel_counter_text"
            anchors.centerIn: parent
            text: carousel.counter
            color: "#FFFFFF"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
        }
    }
    Rectangle {
        objectName: "carousel_close"
        anchors.right: parent.right
        anchors.rightMargin: QmScale.w(16)
        y: QmScale.w(16)
        width: QmScale.w(34)
        height: width
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.5)
        Text { anchors.centerIn: parent; text: "\u2715"; color: "#FFFFFF"; font.pixelSize: QmScale.sp(15) }
        MouseArea { anchors.fill: parent; onClicked: viewer.close() }
    }

    // The bottom: page dots and the regenerate pill.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QmScale.w(24)
        spacing: QmScale.w(14)
        Row {
            objectName: "carousel_dots"
            visible: carousel.urls.length > 1
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: QmScale.w(6)
            Repeater {
                model: carousel.urls.length
                delegate: Rectangle {
                    required property int index
                    width: index === carousel.index ? QmScale.w(36) : QmScale.w(12)
                    height: QmScale.w(4)
                    radius: height / 2
                    color: index === carousel.index ? "#FFFFFF" : Qt.rgba(1, 1, 1, 0.35)
                    Behavior on width { NumberAnimation { duration: 200 } }
                }
            }
        }
        Rectangle {
            id: pill
            objectName: "carousel_regenerate"
            visible: carousel.canRegenerate
            anchors.horizontalCenter: parent.horizontalCenter
            width: pillRow.implicitWidth + QmScale.w(28)
            height: QmScale.w(40)
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.16)
            border.color: Qt.rgba(1, 1, 1, 0.25)
            // Frosted: the picture behind, blurred and cut to the pill, where the scene
            // graph runs shaders.
            readonly property bool shaders: GraphicsInfo.shaderType === GraphicsInfo.RhiShader
            ShaderEffectSource {
                id: pillBehind
                anchors.fill: parent
                visible: false
                sourceItem: pill.shaders && pill.visible ? pager : null
                live: true
                sourceRect: pill.shaders && pill.visible ? pill.mapToItem(pager, 0, 0, pill.width, pill.height) : Qt.rect(0, 0, 0, 0)
            }
            QmGaussianBlur {
                id: pillBlur
                anchors.fill: parent
                visible: false
                source: pill.shaders ? pillBehind : null
                radius: 32
                samples: 33
                deviation: 4
            }
            Rectangle { id: pillShape; anchors.fill: parent; radius: pill.radius; visible: false }
            QmOpacityMask {
                objectName: "carousel_regenerate_frost"
                anchors.fill: parent
                z: -1
                visible: pill.shaders
                source: pill.shaders ? pillBlur : null
                maskSource: pillShape
            }
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: QmScale.w(8)
                QmFaIcon { text: "\uf0d0"; size: QmScale.sp(13); color: "#FFFFFF"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "carousel_regenerate_text"
                    text: carousel.regeneratingSlot >= 0 ? "Regenerating…" : "Prompt & regenerate"
                    color: "#FFFFFF"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: carousel.regeneratingSlot < 0
                onClicked: promptSheet.open()
            }
        }
    }
}

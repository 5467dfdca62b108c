import QtQuick
import QtQuick.Controls
import Quillmere

// One picture over the whole window on black: a top bar with the close control, the
// title and Download, and the picture fitted inside, panned and zoomed between 0.5 and
// 4 times. While it loads a spinner turns; when it fails, a broken-picture glyph and
// "Failed to load image". Download saves it into Downloads named by the prompt when
// there is one, else by the title.
Item {
    id: viewer
    property string imageUrl: ""
    property string title: ""
    property string prompt: ""
    signal closed()
    objectName: "fullScreenImageViewer"

    // The item whose window the page covers.
    property Item owner: null
    parent: owner && owner.Window.window ? owner.Window.window.contentItem : owner
    anchors.fill: parent
    z: 1100

    MediaSaveAction { id: saving; objectName: "imageViewerSaveAction" }
    ThreadNotice { source: saving; owner: viewer }

    Rectangle { anchors.fill: parent; color: "#000000"; MouseArea { anchors.fill: parent } }

    Flickable {
        id: flick
        objectName: "image_viewer_flick"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: Math.max(width, picture.width * picture.scale)
        contentHeight: Math.max(height, picture.height * picture.scale)
        QuietImage {
            id: picture
            objectName: "image_viewer_picture"
            width: flick.width
            height: flick.height
            address: MediaAddress.resolve(viewer.imageUrl)
            decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, Screen.width)
            fillMode: Image.PreserveAspectFit
            transformOrigin: Item.TopLeft
            // The wheel zooms within the pinch's bounds.
            onScaleChanged: scale = Math.max(0.5, Math.min(4, scale))
        }
        PinchHandler {
            target: picture
            minimumScale: 0.5
            maximumScale: 4
        }
        WheelHandler {
            target: picture
            property: "scale"
            rotationScale: 1 / 600
        }
    }
    BusyIndicator {
        objectName: "image_viewer_loading"
        anchors.centerIn: flick
        visible: picture.loading
        running: visible
    }
    Column {
        objectName: "image_viewer_failed"
        anchors.centerIn: flick
        visible: picture.failed
        spacing: QmScale.w(10)
        QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf03e"; size: QmScale.sp(48); color: Qt.rgba(1, 1, 1, 0.5) }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Failed to load image"
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14)
        }
    }

    Rectangle {
        id: bar
        width: parent.width
        height: QmScale.w(52)
        color: "#000000"
        Text {
            objectName: "image_viewer_close"
            x: QmScale.w(16)
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            color: "#FFFFFF"
            font.pixelSize: QmScale.sp(18)
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: viewer.closed() }
        }
        Text {
            objectName: "image_viewer_title"
            anchors.left: parent.left
            anchors.leftMargin: QmScale.w(52)
            anchors.right: download.left
            anchors.rightMargin: QmScale.w(12)
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.title
            elide: Text.ElideRight
            color: "#FFFFFF"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(15)
            font.weight: Font.DemiBold
        }
        QmFaIcon {
            id: download
            objectName: "image_viewer_download"
            anchors.right: parent.right
            anchors.rightMargin: QmScale.w(16)
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf019"
            size: QmScale.sp(16)
            color: saving.busy ? Qt.rgba(1, 1, 1, 0.4) : "#FFFFFF"
            ToolTip.visible: downloadArea.containsMouse
            ToolTip.text: "Download"
            MouseArea {
                id: downloadArea
                anchors.fill: parent
                anchors.margins: -10
                hoverEnabled: true
                onClicked: saving.save("image", viewer.prompt.trim().length > 0 ? viewer.prompt.trim() : viewer.title, viewer.imageUrl)
            }
        }
    }
}

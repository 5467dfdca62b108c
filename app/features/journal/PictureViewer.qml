import QtQuick
import Quillmere

// Pictures over the whole page on a dark veil: one at a time, whole, panned and
// zoomed between 0.5 and 3 times (the wheel or a pinch; a drag pans a zoomed
// picture), the next or previous one with the arrow keys or a sideways swipe, closed
// with Escape or the close button. A picture that does not load shows an error mark.
FocusScope {
    id: viewer
    objectName: "pictureViewer"
    property var sources: []
    property int index: 0
    readonly property int count: sources ? sources.length : 0
    readonly property string current: index >= 0 && index < count ? sources[index] : ""
    readonly property real zoom: picture.scale
    // The closest a picture is looked at.
    readonly property real maximumZoom: 3
    readonly property bool failed: picture.status === Image.Error
    signal closed()

    visible: false

    function open(at) {
        index = Math.max(0, Math.min(count - 1, at))
        resetView()
        visible = true
        forceActiveFocus()
    }
    function close() {
        if (!visible)
            return
        visible = false
        resetView()
        closed()
    }
    function step(delta) {
        const next = index + delta
        if (next < 0 || next >= count)
            return
        index = next
        resetView()
    }
    function zoomBy(factor) {
        picture.scale = Math.max(0.5, Math.min(viewer.maximumZoom, picture.scale * factor))
        if (picture.scale <= 1)
            centre()
    }
    function centre() {
        picture.x = 0
        picture.y = 0
    }
    function resetView() {
        picture.scale = 1
        centre()
    }

    Keys.onEscapePressed: close()
    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.9) }

    // Takes every press under the veil; the wheel zooms.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => viewer.zoomBy(wheel.angleDelta.y > 0 ? 1.25 : 0.8)
    }

    Item {
        id: stage
        objectName: "pictureViewerStage"
        anchors.fill: parent
        anchors.margins: 20
        clip: true

        Image {
            id: picture
            objectName: "pictureViewerImage"
            width: stage.width
            height: stage.height
            fillMode: Image.PreserveAspectFit
            // Decoded no larger than the window's size at the closest zoom (sharp at
            // every zoom, a photo of tens of megapixels not held whole).
            sourceSize.width: Math.ceil(viewer.Window.width * viewer.maximumZoom * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(viewer.Window.height * viewer.maximumZoom * Screen.devicePixelRatio)
            asynchronous: true
            source: viewer.visible ? viewer.current : ""
        }

        Rectangle {
            objectName: "pictureViewerError"
            visible: viewer.failed
            anchors.centerIn: parent
            width: 120
            height: 120
            radius: 16
            color: Qt.rgba(1, 1, 1, 0.06)
            Text {
                anchors.centerIn: parent
                text: "\uf071"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 36
                color: Qt.rgba(1, 1, 1, 0.7)
            }
        }

        PinchHandler {
            target: picture
            minimumScale: 0.5
            maximumScale: viewer.maximumZoom
        }
        // A zoomed picture pans under the pointer.
        DragHandler {
            target: picture
            enabled: viewer.zoom > 1
        }
        // An unzoomed one swipes to its neighbour.
        DragHandler {
            id: swipe
            target: null
            enabled: viewer.zoom <= 1
            xAxis.enabled: true
            yAxis.enabled: false
            onActiveChanged: {
                if (active || Math.abs(translation.x) < 60)
                    return
                viewer.step(translation.x < 0 ? 1 : -1)
            }
        }
    }

    Text {
        objectName: "pictureViewerCount"
        visible: viewer.count > 1
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 28 }
        text: (viewer.index + 1) + " / " + viewer.count
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: Qt.rgba(1, 1, 1, 0.8)
    }

    Rectangle {
        objectName: "pictureViewerClose"
        anchors { right: parent.right; top: parent.top; margins: 24 }
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.55)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.25)
        Text {
            anchors.centerIn: parent
            text: "\uf00d"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: "#FFFFFF"
        }
        TapHandler { onTapped: viewer.close() }
    }
}

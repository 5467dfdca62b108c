import QtQuick

// A picture cut to a circle, covering it from the picture's middle. A rectangle's clip
// is square, so the picture is painted through a round path instead; `status` follows
// the picture's loading like an Image's.
Item {
    id: round
    property url source: ""
    // The width the picture is decoded at (0: its own size).
    property int sourceWidth: 0
    // When above 0, the picture fades in over that many milliseconds once loaded.
    property int fadeMs: 0
    readonly property int status: picture.status

    Image {
        id: picture
        anchors.fill: parent
        source: round.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: round.sourceWidth
        asynchronous: true
        visible: false
        onStatusChanged: if (status === Image.Ready) disc.show()
    }
    Canvas {
        id: disc
        objectName: "qmRoundImageDisc"
        anchors.fill: parent
        visible: picture.status === Image.Ready
        opacity: 1
        property string shown: ""
        function show() {
            const url = String(picture.source)
            if (shown.length > 0 && shown !== url)
                unloadImage(shown)
            shown = url
            if (isImageLoaded(url))
                requestPaint()
            else
                loadImage(url)
        }
        onImageLoaded: requestPaint()
        onVisibleChanged: {
            if (visible && round.fadeMs > 0) {
                fade.duration = round.fadeMs
                fade.restart()
            }
        }
        NumberAnimation { id: fade; target: disc; property: "opacity"; from: 0; to: 1 }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (shown.length === 0 || !isImageLoaded(shown) || picture.status !== Image.Ready)
                return
            const w = width, h = height
            // Only the picture's proportions are needed: it is drawn whole, scaled to
            // cover the circle and centred, and the round path cuts it.
            const iw = Math.max(1, picture.implicitWidth), ih = Math.max(1, picture.implicitHeight)
            const scale = Math.max(w / iw, h / ih)
            const dw = iw * scale, dh = ih * scale
            ctx.save()
            ctx.beginPath()
            ctx.arc(w / 2, h / 2, Math.min(w, h) / 2, 0, 2 * Math.PI)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(shown, (w - dw) / 2, (h - dh) / 2, dw, dh)
            ctx.restore()
        }
    }
}

import QtQuick

// A picture cut to a circle, covering it from the picture's middle. A rectangle's clip
// is square, so the picture is painted through a round path instead; `status` follows
// the picture's loading like an Image's.
Item {
    id: round
    property url source: ""
    readonly property int status: picture.status

    Image {
        id: picture
        anchors.fill: parent
        source: round.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: false
        onStatusChanged: if (status === Image.Ready) disc.show()
    }
    Canvas {
        id: disc
        anchors.fill: parent
        visible: picture.status === Image.Ready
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
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (shown.length === 0 || !isImageLoaded(shown) || picture.status !== Image.Ready)
                return
            const w = width, h = height
            const iw = Math.max(1, picture.sourceSize.width), ih = Math.max(1, picture.sourceSize.height)
            const scale = Math.max(w / iw, h / ih)
            const sw = w / scale, sh = h / scale
            ctx.save()
            ctx.beginPath()
            ctx.arc(w / 2, h / 2, Math.min(w, h) / 2, 0, 2 * Math.PI)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(shown, (iw - sw) / 2, (ih - sh) / 2, sw, sh, 0, 0, w, h)
            ctx.restore()
        }
    }
}

import QtQuick

// A picture cut to a circle (or, with `radius` set, to a rectangle with rounded
// corners), covering it from the picture's middle (or its top, with `alignTop`). A rectangle's clip is square, so the
// picture is painted through a rounded path instead; `status` follows the picture's
// loading like an Image's.
Item {
    id: round
    property url source: ""
    // The corners' radius; below 0 the picture is cut to a circle.
    property real radius: -1
    // Only the top corners rounded (a picture at the top of a card).
    property bool squareBottom: false
    // Only the left corners rounded (a picture at the left of a card).
    property bool squareRight: false
    // The width the picture is decoded at (0: its own size).
    property int sourceWidth: 0
    // The height the picture is decoded at (0: from its width and proportions).
    property int sourceHeight: 0
    // A picture taller than its frame keeps its top (a portrait's face) instead of its
    // middle.
    property bool alignTop: false
    // When above 0, the picture fades in over that many milliseconds once loaded.
    property int fadeMs: 0
    readonly property int status: picture.status
    // The share of the picture's bytes received while it downloads (0 while the size is unknown).
    readonly property real progress: picture.progress
    // The picture's own size once loaded (to size a frame to its proportions).
    readonly property size pictureSize: Qt.size(picture.implicitWidth, picture.implicitHeight)

    Image {
        id: picture
        anchors.fill: parent
        source: round.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: round.sourceWidth
        sourceSize.height: round.sourceHeight
        asynchronous: true
        visible: false
        onStatusChanged: {
            if (status === Image.Ready)
                disc.show()
            else if (status === Image.Null)
                disc.forget()
        }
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
            if (!isImageLoaded(url))
                loadImage(url)
            // A picture the cache already holds is loaded at once, and then the canvas
            // says nothing (imageLoaded comes only after a load that waited).
            if (isImageLoaded(url))
                requestPaint()
        }
        // The picture's address was cleared (a hidden page let go of its pictures, or
        // none is set any more): the canvas's own copy of it goes too.
        function forget() {
            if (shown.length === 0)
                return
            unloadImage(shown)
            shown = ""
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
        Connections {
            target: round
            function onRadiusChanged() { disc.requestPaint() }
            function onSquareBottomChanged() { disc.requestPaint() }
            function onSquareRightChanged() { disc.requestPaint() }
            function onAlignTopChanged() { disc.requestPaint() }
        }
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
            if (round.radius < 0) {
                ctx.arc(w / 2, h / 2, Math.min(w, h) / 2, 0, 2 * Math.PI)
            } else {
                const r = Math.min(round.radius, w / 2, h / 2)
                const rb = round.squareBottom ? 0 : r
                const rr = round.squareRight ? 0 : r
                const rbr = Math.min(rb, rr)
                ctx.moveTo(r, 0)
                ctx.lineTo(w - rr, 0)
                ctx.arcTo(w, 0, w, rr, rr)
                ctx.lineTo(w, h - rbr)
                ctx.arcTo(w, h, w - rbr, h, rbr)
                ctx.lineTo(rb, h)
                ctx.arcTo(0, h, 0, h - rb, rb)
                ctx.lineTo(0, r)
                ctx.arcTo(0, 0, r, 0, r)
            }
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(shown, (w - dw) / 2, round.alignTop ? 0 : (h - dh) / 2, dw, dh)
            ctx.restore()
        }
    }
}

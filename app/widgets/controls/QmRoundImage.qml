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
    // The width the picture is decoded at (0: its own size). The canvas that cuts it
    // round holds a copy of its own at the drawn size either way.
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

    // The size the canvas's copy of the picture is decoded at: the drawn size in the
    // screen's pixels, rounded up to 16 and only ever grown, so that a small or a
    // shrinking change of size decodes nothing again.
    property int decodeWidth: 0
    property int decodeHeight: 0
    function fit() {
        const dpr = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        const w = Math.ceil(round.width * dpr / 16) * 16, h = Math.ceil(round.height * dpr / 16) * 16
        if (w > round.decodeWidth || h > round.decodeHeight) {
            round.decodeWidth = Math.max(w, round.decodeWidth)
            round.decodeHeight = Math.max(h, round.decodeHeight)
        }
    }
    onWidthChanged: fit()
    onHeightChanged: fit()
    Component.onCompleted: fit()
    // Both sides change together on a resize: the copy is decoded again once for them,
    // on the next turn of the event loop (the timer ends with the item).
    onDecodeWidthChanged: refitting.restart()
    onDecodeHeightChanged: refitting.restart()
    Timer {
        id: refitting
        interval: 0
        onTriggered: disc.refit()
    }

    // The address the canvas loads its copy by: a file's or a resource's picture decoded
    // to cover the drawn size, through the image provider the program installs on its
    // engine (sized_pictures.h names the form); the address itself for a web picture, or
    // where the engine has no such provider.
    function sizedAddress(url) {
        // The name is the root context's, set by the program beside the provider: the
        // lint cannot see it.
        const provider = typeof qmSizedPictures === "string" ? qmSizedPictures : "" // qmllint disable unqualified
        if (provider.length === 0 || round.decodeWidth <= 0 || round.decodeHeight <= 0
                || !(url.startsWith("file:") || url.startsWith("qrc:")))
            return url
        return "image://" + provider + "/" + round.decodeWidth + "x" + round.decodeHeight + "/"
               + encodeURIComponent(url)
    }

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
        // While the picture is decoded again at a larger size, the canvas keeps what it
        // drew of it.
        visible: shownSource.length > 0 && shownSource === String(picture.source)
                 && (picture.status === Image.Ready || picture.status === Image.Loading)
        opacity: 1
        // The canvas's copy of the picture, decoded at the drawn size (a file's or a
        // resource's: a web address is loaded whole), and the picture's address it is of;
        // while a copy at a larger size loads, the smaller one it replaces stays drawn.
        property string shown: ""
        property string shownSource: ""
        property string previous: ""
        function show() {
            const url = round.sizedAddress(String(picture.source))
            if (url !== shown) {
                if (previous.length > 0)
                    unloadImage(previous)
                previous = ""
                if (shown.length > 0 && shownSource === String(picture.source) && isImageLoaded(shown))
                    previous = shown
                else if (shown.length > 0)
                    unloadImage(shown)
                shown = url
                shownSource = String(picture.source)
                if (!isImageLoaded(url))
                    loadImage(url)
            }
            // A picture the cache already holds is loaded at once, and then the canvas
            // says nothing (imageLoaded comes only after a load that waited).
            if (isImageLoaded(url))
                loaded()
        }
        function loaded() {
            if (previous.length > 0 && isImageLoaded(shown)) {
                unloadImage(previous)
                previous = ""
            }
            requestPaint()
        }
        // The picture's address was cleared (a hidden page let go of its pictures, or
        // none is set any more): the canvas's own copy of it goes too.
        function forget() {
            for (const url of [shown, previous]) {
                if (url.length > 0)
                    unloadImage(url)
            }
            shown = ""
            shownSource = ""
            previous = ""
        }
        // The drawn size grew past the copy's: the copy is decoded again at the new size
        // once the picture is.
        function refit() {
            if (shown.length > 0 && picture.status === Image.Ready)
                show()
        }
        onImageLoaded: loaded()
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
            const drawn = shown.length > 0 && isImageLoaded(shown) ? shown
                        : previous.length > 0 && isImageLoaded(previous) ? previous : ""
            if (drawn.length === 0)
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
            ctx.drawImage(drawn, (w - dw) / 2, round.alignTop ? 0 : (h - dh) / 2, dw, dh)
            ctx.restore()
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillmere

// The profile's header: the cover band with its scrim, the top buttons, the portrait
// with its halo, name, followers and following, songs, plays and likes, the
// description with "Read more", and the action row (Edit or Follow, Share Profile,
// More). Its text is dark over a bright cover, light over a dark one, and follows the
// theme without a cover.
Item {
    id: header
    objectName: "profileHeader"

    required property ProfileController controller
    readonly property ProfileController ctl: controller
    readonly property bool light: AppTheme.isLightMode
    readonly property bool covered: header.ctl.hasCoverHeader
    readonly property bool darkText: header.ctl.coverPrefersDarkForeground
    property bool descriptionExpanded: false

    function rgba(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // The application's grey, under the light theme's outlines.
    readonly property color grey: "#9E9E9E"
    readonly property color primary: header.covered ? (header.darkText ? "#0F172A" : "white") : (header.light ? "#1A1A2E" : "white")
    readonly property color secondary: header.covered ? (header.darkText ? header.rgba(Qt.color("#1E293B"), 0.9) : Qt.rgba(1, 1, 1, 0.9))
                                               : (header.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
    readonly property color actionSurface: header.covered ? (header.darkText ? Qt.rgba(1, 1, 1, 0.64) : Qt.rgba(0, 0, 0, 0.3))
                                                   : (header.light ? Qt.rgba(1, 1, 1, 0.72) : header.rgba(AppTheme.cardColor, 0.08))
    readonly property color actionBorder: header.covered ? (header.darkText ? Qt.rgba(0, 0, 0, 0.18) : Qt.rgba(1, 1, 1, 0.22))
                                                  : (header.light ? header.rgba(header.grey, 0.22) : AppTheme.cardBorderColor)
    readonly property color chipSurface: header.covered ? (header.darkText ? Qt.rgba(1, 1, 1, 0.62) : Qt.rgba(0, 0, 0, 0.32))
                                                 : (header.light ? header.rgba(Qt.color("#1A1A2E"), 0.06) : header.rgba(AppTheme.cardColor, 0.08))
    readonly property color chipBorder: header.covered ? (header.darkText ? Qt.rgba(0, 0, 0, 0.16) : Qt.rgba(1, 1, 1, 0.22))
                                                : (header.light ? header.rgba(header.grey, 0.18) : header.rgba(AppTheme.cardBorderColor, 0.5))
    readonly property color circleFill: header.covered ? (header.darkText ? Qt.rgba(1, 1, 1, 0.66) : Qt.rgba(0, 0, 0, 0.24))
                                                : header.rgba(AppTheme.cardColor, 0.88)
    readonly property color circleRing: header.covered ? (header.darkText ? Qt.rgba(0, 0, 0, 0.16) : Qt.rgba(1, 1, 1, 0.16))
                                                : header.rgba(AppTheme.cardBorderColor, 0.35)
    readonly property color circleShadow: header.covered ? Qt.rgba(0, 0, 0, header.darkText ? 0.14 : 0.2) : Qt.rgba(0, 0, 0, 0.08)
    readonly property color page: AppTheme.scaffoldBackground
    // Over a cover the name and the description carry a shadow: a white glow over a
    // bright cover, a dark drop over a dark one; none without a cover.
    // The software scene graph runs no shaders: a layer with a drop shadow would leave
    // the text out altogether, so there the shadow is the text's raised copy.
    readonly property bool shaderShadow: header.covered && GraphicsInfo.api !== GraphicsInfo.Software
    readonly property color shadowColour: header.darkText ? Qt.rgba(1, 1, 1, 0.55) : Qt.rgba(0, 0, 0, 0.5)
    component HeaderTextShadow: QmDropShadow {
        horizontalOffset: 0
        verticalOffset: header.darkText ? 1 : 3
        radius: header.darkText ? 10 : 14
        samples: 2 * radius + 1
        color: header.darkText ? Qt.rgba(1, 1, 1, 0.55) : Qt.rgba(0, 0, 0, 0.5)
    }

    implicitHeight: content.y + content.implicitHeight + 20
    height: implicitHeight

    // The cover band, scrim and vignette.
    Item {
        objectName: "profileCover"
        visible: header.covered
        width: parent.width
        height: Math.min(520, header.height + 40)
        clip: true
        Image {
            objectName: "profileCoverPicture"
            anchors.fill: parent
            source: header.covered ? header.ctl.coverImageUrl : ""
            fillMode: Image.PreserveAspectCrop
            // Decoded at the band's width and its tallest height, not the photo's own
            // size (a band that grows as the header fills keeps the one picture).
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(520 * Screen.devicePixelRatio)
            verticalAlignment: Image.AlignTop
            opacity: header.light ? 0.88 : 0.68
            asynchronous: true
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: header.darkText ? Qt.rgba(1, 1, 1, header.light ? 0.12 : 0.10) : Qt.rgba(0, 0, 0, header.light ? 0.32 : 0.38) }
                GradientStop { position: 0.22; color: header.darkText ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, header.light ? 0.06 : 0.18) }
                GradientStop { position: 0.55; color: Qt.rgba(0, 0, 0, header.darkText ? (header.light ? 0.06 : 0.14) : (header.light ? 0.14 : 0.26)) }
                GradientStop { position: 0.88; color: header.rgba(header.page, header.darkText ? (header.light ? 0.40 : 0.76) : (header.light ? 0.42 : 0.80)) }
                GradientStop { position: 1.0; color: header.page }
            }
        }
        // The radial vignette: clear to 0.52 of its reach, the edge tint at its end;
        // centred a little above the band's middle, reaching 1.18 of its shorter side.
        Shape {
            id: vignette
            objectName: "profileCoverVignette"
            anchors.fill: parent
            readonly property color tint: header.darkText ? Qt.rgba(1, 1, 1, header.light ? 0.05 : 0.04)
                                                         : Qt.rgba(0, 0, 0, header.light ? 0.08 : 0.22)
            readonly property alias fill: vignetteFill
            ShapePath {
                strokeWidth: -1
                fillGradient: RadialGradient {
                    id: vignetteFill
                    centerX: vignette.width / 2
                    centerY: vignette.height / 2 * (1 - 0.18)
                    focalX: vignetteFill.centerX
                    focalY: vignetteFill.centerY
                    centerRadius: 1.18 * Math.min(vignette.width, vignette.height)
                    focalRadius: 0
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 0.52; color: "transparent" }
                    GradientStop { position: 1.0; color: vignette.tint }
                }
                startX: 0; startY: 0
                PathLine { x: vignette.width; y: 0 }
                PathLine { x: vignette.width; y: vignette.height }
                PathLine { x: 0; y: vignette.height }
                PathLine { x: 0; y: 0 }
            }
        }
    }

    // The top row: chat for a guest, settings for the owner, once loaded.
    ProfileCircleButton {
        objectName: "profileChatButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 12
        visible: !header.ctl.isLoading && header.ctl.isGuest && header.ctl.avatarName.length > 0
        glyph: "\uf075"
        glyphStyle: "Regular"
        name: "Chat with " + header.ctl.avatarName
        fill: header.circleFill
        ring: header.circleRing
        shadow: header.circleShadow
        ink: header.primary
        onClicked: header.ctl.startChat()
    }
    ProfileCircleButton {
        objectName: "profileSettingsButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 12
        visible: !header.ctl.isLoading && !header.ctl.isGuest
        glyph: "\uf013"
        glyphSize: 28
        name: "Settings"
        fill: header.circleFill
        ring: header.circleRing
        shadow: header.circleShadow
        ink: header.primary
        onClicked: Navigator.push("SettingsView", {})
    }

    Column {
        id: content
        x: 20
        y: 68
        width: parent.width - 40
        spacing: 14

        Row {
            width: parent.width
            spacing: 20

            // The portrait: halo, gradient ring, picture or the person icon.
            Item {
                width: 120
                height: 120
                // A radial glow from the centre, its radius 0.9 of the portrait's width,
                // clipped to the portrait's circle.
                Shape {
                    id: halo
                    objectName: "profileHalo"
                    anchors.fill: parent
                    visible: header.ctl.hasHalo
                    readonly property alias fill: haloFill
                    ShapePath {
                        strokeWidth: -1
                        fillGradient: RadialGradient {
                            id: haloFill
                            centerX: halo.width / 2
                            centerY: halo.height / 2
                            focalX: halo.width / 2
                            focalY: halo.height / 2
                            centerRadius: halo.width * 0.9
                            focalRadius: 0
                            GradientStop { position: 0.0; color: header.ctl.haloFirst }
                            GradientStop { position: 0.6; color: header.ctl.haloSecond }
                            GradientStop { position: 1.0; color: "transparent" }
                        }
                        startX: halo.width
                        startY: halo.height / 2
                        PathAngleArc {
                            centerX: halo.width / 2
                            centerY: halo.height / 2
                            radiusX: halo.width / 2
                            radiusY: halo.height / 2
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }
                // The ring's cyan shadow, a little below it.
                SoftShadow {
                    objectName: "profilePortraitShadow"
                    anchors.centerIn: parent
                    width: 105
                    height: 105
                    radius: 52.5
                    offsetY: 5
                    blur: 12
                    color: Qt.rgba(0, 0.898, 1, 0.2)
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 105
                    height: 105
                    radius: 52.5
                    color: "transparent"
                    QmDiagonalFill {
                        objectName: "profilePortraitRing"
                        anchors.fill: parent
                        radius: parent.radius
                        from: "#7C4DFF"
                        to: "#00E5FF"
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 99
                        height: 99
                        radius: 49.5
                        color: AppTheme.cardColor
                        clip: true
                        // A plain disc while the picture loads; the person when there
                        // is none or it failed.
                        Text {
                            objectName: "profilePortraitPlaceholder"
                            anchors.centerIn: parent
                            visible: portrait.status === Image.Null || portrait.status === Image.Error
                            text: "\uf007"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 50
                            color: header.light ? "#78787F" : "#9B9B9B"
                        }
                        // The picture, read once for its size and state; drawn cut to the
                        // circle below (a rectangle's clip is square, and a square picture
                        // must not show its corners).
                        Image {
                            id: portrait
                            objectName: "profilePortrait"
                            anchors.fill: parent
                            source: header.ctl.avatarImageUrl
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            visible: false
                            onStatusChanged: if (status === Image.Ready) portraitDisc.show()
                        }
                        Canvas {
                            id: portraitDisc
                            objectName: "profilePortraitDisc"
                            anchors.fill: parent
                            visible: portrait.status === Image.Ready
                            property string shown: ""
                            function show() {
                                const url = String(portrait.source)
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
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                if (shown.length === 0 || !isImageLoaded(shown) || portrait.status !== Image.Ready)
                                    return
                                const w = width, h = height
                                const iw = Math.max(1, portrait.sourceSize.width), ih = Math.max(1, portrait.sourceSize.height)
                                // Cover the circle: the middle of the picture, cut to its shape.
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
                }
            }

            Column {
                width: parent.width - 140
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter

                Rectangle {
                    visible: header.ctl.isLoading && header.ctl.avatarName.length === 0
                    width: 140
                    height: 24
                    radius: 8
                    color: header.rgba(AppTheme.cardColor, 0.3)
                }
                // The name, then 6 away the owner's verified mark once it is known.
                Row {
                    visible: !(header.ctl.isLoading && header.ctl.avatarName.length === 0)
                    width: parent.width
                    spacing: 6
                    Text {
                        objectName: "profileName"
                        width: Math.min(implicitWidth, parent.width - (nameMark.shown ? nameMark.width + 6 : 0))
                        text: header.ctl.avatarName.length > 0 ? header.ctl.avatarName : "User"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 22
                        font.bold: true
                        color: header.primary
                        layer.enabled: header.shaderShadow
                        layer.effect: HeaderTextShadow {}
                        style: header.covered && !header.shaderShadow ? Text.Raised : Text.Normal
                        styleColor: header.shadowColour
                    }
                    VerifiedMarkFor {
                        id: nameMark
                        objectName: "profileVerifiedMark"
                        anchors.verticalCenter: parent.verticalCenter
                        userId: header.ctl.targetUserId
                        markSize: VerifiedMark.MarkSize.Medium
                        tappable: true
                    }
                }
                Row {
                    width: parent.width
                    ProfileStat {
                        objectName: "profileFollowers"
                        width: parent.width / 2
                        value: String(header.ctl.liveFollowers)
                        label: "Followers"
                        loading: header.ctl.isLoading
                        primary: header.primary
                        secondary: header.secondary
                        chipSurface: header.chipSurface
                        chipBorder: header.chipBorder
                    }
                    ProfileStat {
                        objectName: "profileFollowing"
                        width: parent.width / 2
                        value: String(header.ctl.following)
                        label: "Following"
                        loading: header.ctl.isLoading
                        primary: header.primary
                        secondary: header.secondary
                        chipSurface: header.chipSurface
                        chipBorder: header.chipBorder
                    }
                }
                Row {
                    width: parent.width
                    ProfileStat {
                        objectName: "profileSongs"
                        small: true
                        width: parent.width / 3
                        value: String(header.ctl.totalSongs)
                        label: "Songs"
                        loading: header.ctl.isLoading
                        primary: header.primary
                        secondary: header.secondary
                        chipSurface: header.chipSurface
                        chipBorder: header.chipBorder
                    }
                    ProfileStat {
                        objectName: "profilePlays"
                        small: true
                        width: parent.width / 3
                        value: header.ctl.formatCount(header.ctl.totalPlays)
                        label: "Plays"
                        loading: header.ctl.isLoading
                        primary: header.primary
                        secondary: header.secondary
                        chipSurface: header.chipSurface
                        chipBorder: header.chipBorder
                    }
                    ProfileStat {
                        objectName: "profileLikes"
                        small: true
                        width: parent.width / 3
                        value: header.ctl.formatCount(header.ctl.totalLikes)
                        label: "Likes"
                        loading: header.ctl.isLoading
                        primary: header.primary
                        secondary: header.secondary
                        chipSurface: header.chipSurface
                        chipBorder: header.chipBorder
                    }
                }
            }
        }

        // The description, three lines until "Read more".
        Column {
            width: parent.width
            visible: header.ctl.avatarDescription.length > 0
            spacing: 4
            Text {
                id: description
                objectName: "profileDescription"
                width: parent.width
                text: header.ctl.avatarDescription
                wrapMode: Text.Wrap
                maximumLineCount: header.descriptionExpanded ? 100 : 3
                elide: Text.ElideRight
                lineHeight: 1.25
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: header.secondary
                layer.enabled: header.shaderShadow
                layer.effect: HeaderTextShadow {}
                style: header.covered && !header.shaderShadow ? Text.Raised : Text.Normal
                styleColor: header.shadowColour
                height: implicitHeight
                clip: true
                Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            }
            Text {
                id: measure
                visible: false
                width: description.width
                text: header.ctl.avatarDescription
                wrapMode: Text.Wrap
                lineHeight: 1.25
                font: description.font
            }
            Text {
                objectName: "profileReadMore"
                visible: measure.lineCount > 3
                text: header.descriptionExpanded ? "Read less" : "Read more"
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: header.covered ? header.primary : AppColors.buttonColor
                QmTapArea {
                    name: header.descriptionExpanded ? "Read less" : "Read more"
                    anchors.fill: parent
                    onTapped: header.descriptionExpanded = !header.descriptionExpanded
                }
            }
        }

        // Edit or Follow, Share Profile, and More for a guest.
        Row {
            id: actions
            width: parent.width
            spacing: 0
            readonly property bool more: header.ctl.isGuest && header.ctl.targetAvatarId.length > 0
            // Edit (or Follow) and Share Profile share the row 12 apart; More stands 8 after them.
            readonly property real buttonWidth: (width - 12 - (more ? 8 + moreButton.width : 0)) / 2
            ProfileActionButton {
                objectName: header.ctl.isGuest ? (header.ctl.isFollowing ? "profileFollowingButton" : "profileFollowButton") : "profileEditButton"
                width: actions.buttonWidth
                primary: header.ctl.isGuest && !header.ctl.isFollowing
                glyph: header.ctl.isGuest ? (header.ctl.isFollowing ? "\uf00c" : "\u002b") : "\uf304"
                label: header.ctl.isGuest ? (header.ctl.isFollowing ? "Following" : "Follow") : "Edit"
                busy: header.ctl.followBusy
                ink: header.primary
                surface: header.actionSurface
                edge: header.actionBorder
                onClicked: {
                    if (header.ctl.isGuest)
                        header.ctl.toggleFollow()
                    else
                        header.ctl.openEditor()
                }
            }
            Item { width: 12; height: 1 }
            ProfileActionButton {
                objectName: "profileShareButton"
                width: actions.buttonWidth
                glyph: "\uf064"
                label: "Share Profile"
                ink: header.primary
                surface: header.actionSurface
                edge: header.actionBorder
                onClicked: header.ctl.shareProfile()
            }
            Item { visible: actions.more; width: 8; height: 1 }
            ProfileCircleButton {
                id: moreButton
                objectName: "profileMoreButton"
                name: "More"
                visible: actions.more
                width: 36
                height: 36
                radius: 18
                glyph: "\uf141"
                glyphSize: 16
                fill: header.actionSurface
                ring: header.actionBorder
                shadow: "transparent"
                ink: header.light ? "#1A1A2E" : "white"
                onClicked: moreActions.popup()
                ToolTip.visible: moreHover.hovered
                ToolTip.text: "More"
                HoverHandler { id: moreHover }
                // The menu and its dialogs are made the first time it is opened (only a
                // guest sees the button).
                Loader {
                    id: moreActions
                    anchors.fill: parent
                    function popup() {
                        if (status === Loader.Null)
                            setSource("ProfileMoreActions.qml", { controller: header.ctl })
                        const menu = item as ProfileMoreActions
                        menu.popup()
                    }
                }
            }
        }
    }
}

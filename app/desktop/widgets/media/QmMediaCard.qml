import QtQuick
import Quillmere

// A media tile: a picture (artwork, else the picture at imageUrl, else a grey
// placeholder), a title and a subtitle. Hovered, it lifts by 2, takes the panel colour
// and shows a disc with its hover icon over the picture. A screen reader meets it as a
// button named by its title (the subtitle its description); Tab reaches it and Space
// or Enter opens it, with a ring while the keys are on it (a click hides the ring
// until the focus goes and comes back).
Item {
    id: root
    property string title: ""
    property string subtitle: ""
    property string imageUrl: ""
    property Component artwork
    property string hoverIcon: "\uf04b"
    property bool circular: false
    property real aspectRatio: 1
    property Component badge
    // A track's cover drawn by TrackArtwork (its music-note placeholder included) in
    // place of the picture at imageUrl.
    property bool trackArtwork: false
    property string artworkSource: ""
    // The verified mark of a user after the title (shown only for a verified user).
    property string verifiedUserId: ""
    property var verifiedKnown: undefined
    readonly property bool hovered: area.containsMouse
    // The keys brought the focus here, not the pointer.
    readonly property bool keyboardFocus: activeFocus && !pointerFocus
    property bool pointerFocus: false
    onActiveFocusChanged: if (!activeFocus) pointerFocus = false
    signal tapped()

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.focusable: true
    Accessible.onPressAction: root.tapped()
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            root.tapped()
        }
    }

    implicitWidth: 176
    implicitHeight: 248

    Rectangle {
        id: card
        width: parent.width
        height: parent.height
        y: root.hovered ? -2 : 0
        radius: 10
        color: root.hovered ? QmDt.panelBg : "transparent"
        border.width: 1
        border.color: root.hovered ? QmDt.border : "transparent"
        Behavior on y { NumberAnimation { duration: 110; easing.type: Easing.OutCubic } }
        Behavior on color { ColorAnimation { duration: 110 } }

        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            spacing: 2
            // A round card centres its title (and badge) under the picture.
            Row {
                width: root.circular ? Math.min(implicitWidth, parent.width) : parent.width
                x: root.circular ? (parent.width - width) / 2 : 0
                spacing: 4
                Text {
                    objectName: "mediaCardTitle"
                    width: Math.min(implicitWidth, texts.width - (badgeLoader.item ? badgeLoader.width + 4 : 0))
                    text: root.title
                    elide: Text.ElideRight
                    font.family: QmDt.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: QmDt.textPrimary
                }
                Loader { id: badgeLoader; sourceComponent: root.badge }
                VerifiedMarkFor {
                    objectName: "mediaCardVerified"
                    anchors.verticalCenter: parent.verticalCenter
                    userId: root.verifiedUserId
                    knownVerified: root.verifiedKnown
                    pixelSize: 14
                }
            }
            Text {
                objectName: "mediaCardSubtitle"
                visible: root.subtitle !== ""
                width: parent.width
                text: root.subtitle
                wrapMode: Text.Wrap
                maximumLineCount: root.circular ? 1 : 2
                elide: Text.ElideRight
                horizontalAlignment: root.circular ? Text.AlignHCenter : Text.AlignLeft
                lineHeight: 1.4
                font.family: QmDt.fontFamily
                font.pixelSize: 11
                color: QmDt.textTertiary
            }
        }

        Item {
            id: visualArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: texts.top
            anchors.margins: 8
            anchors.bottomMargin: 10
            readonly property real side: Math.min(width, height * root.aspectRatio)
            Item {
                id: visual
                anchors.centerIn: parent
                width: visualArea.side
                height: visualArea.side / root.aspectRatio
                readonly property real cornerRadius: root.circular ? Math.min(width, height) / 2 : 8

                Rectangle {
                    objectName: "mediaCardFallback"
                    anchors.fill: parent
                    radius: visual.cornerRadius
                    color: QmDt.inputBg
                    border.width: 1
                    border.color: QmDt.border
                    visible: !root.artwork && !root.trackArtwork && picture.status !== Image.Ready
                    Text {
                        anchors.centerIn: parent
                        text: "\uf03e"
                        font.family: QmDt.iconFamily
                        font.weight: Font.Normal
                        font.pixelSize: 20
                        color: QmDt.textTertiary
                    }
                }
                Loader { anchors.fill: parent; sourceComponent: root.artwork }
                TrackArtwork {
                    objectName: "mediaCardTrackArtwork"
                    visible: root.trackArtwork
                    size: parent.width
                    decodeSize: 400
                    radius: visual.cornerRadius
                    source: root.trackArtwork ? root.artworkSource : ""
                }
                // Cut by a painted path, which every scene graph draws (a mask effect
                // draws nothing on the software one); it fades in once loaded.
                QmRoundImage {
                    id: picture
                    anchors.fill: parent
                    radius: visual.cornerRadius
                    source: root.artwork || root.trackArtwork ? "" : root.imageUrl
                    fadeMs: 110
                }
                Rectangle {
                    objectName: "mediaCardOverlay"
                    anchors.fill: parent
                    radius: visual.cornerRadius
                    color: "#59000000"
                    opacity: root.hovered ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 110 } }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 38
                        height: 38
                        radius: 19
                        color: QmDt.accent
                        Text {
                            anchors.centerIn: parent
                            text: root.hoverIcon
                            font.family: QmDt.iconFamily
                            font.weight: Font.Black
                            font.pixelSize: 16
                            color: QmDt.onAccent
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "mediaCardFocusRing"
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        radius: card.radius
        color: "transparent"
        border.width: 2
        border.color: QmDt.accent
        visible: root.keyboardFocus
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onPressed: if (root.activeFocus) root.pointerFocus = true
        onClicked: root.tapped()
    }
}

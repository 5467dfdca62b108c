import QtQuick
import Quillmere

// The whole content of the small strip window: cover, title and artist, the pill's
// controls (previous and next while hovered, play/pause, close) and the agent glyph,
// with the progress line along the bottom. A click outside a control returns the
// window to normal; a drag moves the window.
Rectangle {
    id: root
    readonly property var np: NowPlayingController
    // The agent at the end of the strip, which opens the agent dock.
    property Component agentGlyph: Component { QmAgentStripGlyph {} }
    readonly property bool hovered: hover.hovered
    signal startMove()

    implicitWidth: 404
    implicitHeight: 60
    color: QmDt.elevatedBg
    radius: 10

    HoverHandler { id: hover }
    MouseArea {
        objectName: "pillBackground"
        anchors.fill: parent
        property point pressAt
        property bool moved: false
        onPressed: (mouse) => { pressAt = Qt.point(mouse.x, mouse.y); moved = false }
        onPositionChanged: (mouse) => {
            if (!moved && (Math.abs(mouse.x - pressAt.x) > 4 || Math.abs(mouse.y - pressAt.y) > 4)) {
                moved = true
                root.startMove()
                if (root.Window.window)
                    root.Window.window.startSystemMove()
            }
        }
        onClicked: if (!moved) root.np.run("expandFromPill")
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 11
        anchors.rightMargin: 8
        spacing: 0
        TrackArtwork {
            objectName: "pillArtwork"
            anchors.verticalCenter: parent.verticalCenter
            size: 38
            radius: 19
            source: root.np.artworkSource
        }
        Item { width: 10; height: 1 }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 38 - 10 - 4 - controls.width - 4 - glyph.width
            Text {
                objectName: "pillTitle"
                width: parent.width
                text: root.np.hasTrack ? root.np.title : "Quillmere"
                elide: Text.ElideRight
                font.family: QmDt.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: QmDt.textPrimary
            }
            Text {
                objectName: "pillArtist"
                width: parent.width
                text: root.np.artistLine
                elide: Text.ElideRight
                font.family: QmDt.fontFamily
                font.pixelSize: 11
                color: QmDt.textTertiary
            }
        }
        Item { width: 4; height: 1 }
        Row {
            id: controls
            anchors.verticalCenter: parent.verticalCenter
            Item {
                clip: true
                height: 26
                anchors.verticalCenter: parent.verticalCenter
                width: root.hovered ? 26 * 2 + 2 : 0
                Behavior on width { NumberAnimation { duration: 110; easing.type: Easing.OutCubic } }
                Row {
                    NowPlayingIconButton {
                        objectName: "pillPrevious"; icon: "\uf048"; size: 26; iconSize: 15
                        onTapped: root.np.run("playPrevious")
                    }
                    NowPlayingIconButton {
                        objectName: "pillNext"; icon: "\uf051"; size: 26; iconSize: 15
                        onTapped: root.np.run("playNext")
                    }
                }
            }
            NowPlayingPlayButton {
                objectName: "pillPlay"
                anchors.verticalCenter: parent.verticalCenter
                size: 30
                iconSize: 18
                ringInset: 8
                shadowAlpha: 0
                tooltips: false
            }
            Item { width: 2; height: 1 }
            NowPlayingIconButton {
                objectName: "pillClose"; icon: "\uf00d"; size: 26; iconSize: 14; danger: true
                anchors.verticalCenter: parent.verticalCenter
                onTapped: root.np.run("closePillAndStop")
            }
        }
        Item { width: 4; height: 1 }
        Loader {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.agentGlyph
        }
    }

    Rectangle {
        objectName: "pillProgress"
        x: 14
        y: root.height - 4 - height
        height: 2
        radius: 2
        width: Math.max(0, (root.width - 14 - 70) * root.np.progress)
        color: QmDt.accent
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: QmDt.border
    }
}

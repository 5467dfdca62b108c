import QtQuick
import Quillmere

// One track on a shelf: the artwork (with its rank on ranked shelves), the title in
// the accent while it is the player's track, the context line and a play mark.
Rectangle {
    id: tile
    property var tile: ({})
    property bool ranked: false
    property bool compact: false
    // The screen whose player values mark the tile: a change of track or of playing
    // redraws the tile alone.
    property MusicLibraryScreen screen: null
    signal tapped()
    readonly property string path: tile.tile.path || ""
    readonly property bool current: screen !== null && path.length > 0 && path === screen.playerPath
    readonly property bool playing: current && screen.playerPlaying
    // Three forms: the ranked tiles of the three-row shelves, the compact ones of
    // "Made for", and the plain rows of "Recently added" and the history.
    readonly property bool speedDial: ranked
    readonly property bool recent: !ranked && !compact
    readonly property var lightShadow: AppTheme.cardShadow.length > 0 ? AppTheme.cardShadow[0] : null
    height: compact ? 74 : recent ? Math.max(56, column.implicitHeight) + 16 : 76
    radius: speedDial ? 14 : 12
    color: QmDt.light ? (current ? Qt.tint(QmDt.panelBg, Qt.alpha(QmDt.accent, 0.12)) : QmDt.panelBg)
           : speedDial ? "transparent"
           : current ? Qt.alpha(QmDt.accent, compact ? 0.16 : 0.14) : "#1e1e22"
    border.width: 1
    border.color: QmDt.light ? (current ? Qt.alpha(QmDt.accent, 0.45) : QmDt.border)
                  : speedDial ? (current ? Qt.alpha(QmDt.accent, 0.38) : QmDt.border)
                  : current ? Qt.alpha(QmDt.accent, 0.28) : Qt.rgba(1, 1, 1, 0.06)

    // The light theme's card shadow, under the tile.
    SoftShadow {
        objectName: "tileShadow"
        z: -1
        visible: QmDt.light && tile.lightShadow !== null
        anchors.fill: parent
        radius: tile.radius
        color: tile.lightShadow ? tile.lightShadow.color : "transparent"
        offsetX: tile.lightShadow ? tile.lightShadow.offsetX : 0
        offsetY: tile.lightShadow ? tile.lightShadow.offsetY : 0
        blur: tile.lightShadow ? tile.lightShadow.blur : 0
    }
    // A dark speed-dial tile runs corner to corner: from the accent while it plays,
    // else between two dark greys.
    QmDiagonalFill {
        objectName: "tileGround"
        visible: !QmDt.light && tile.speedDial
        anchors.fill: parent
        anchors.margins: 1
        radius: tile.radius - 1
        from: tile.current ? Qt.alpha(QmDt.accent, 0.22) : "#26262b"
        to: tile.current ? "#0d0d10" : "#17171a"
    }

    MusicArtwork {
        id: art
        x: tile.speedDial ? 12 : 10
        radius: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        height: 56
        edge: 56
        artworkUrl: tile.tile.artworkUrl || ""
        embeddedArt: tile.tile.embeddedArt || new ArrayBuffer(0)
        fileUrl: tile.tile.url || ""
        Rectangle {
            visible: tile.ranked
            x: 2
            y: 2
            width: 18
            height: 18
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.72)
            Text {
                anchors.centerIn: parent
                text: tile.tile.rank || ""
                color: "white"
                font.pixelSize: 10
                font.weight: Font.ExtraBold
                font.family: QmDt.fontFamily
            }
        }
    }
    Column {
        id: column
        anchors.left: art.right
        anchors.leftMargin: 10
        anchors.right: mark.visible ? mark.left : parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        QmDtText {
            objectName: "tileTitle"
            width: parent.width
            text: tile.tile.title || ""
            font.weight: Font.Bold
            color: tile.current ? QmDt.accent : QmDt.textPrimary
        }
        QmDtText {
            objectName: "tileLine"
            width: parent.width
            text: tile.tile.line || ""
            font.pixelSize: 12
            color: QmDt.textSecondary
        }
    }
    QmFaIcon {
        id: mark
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        objectName: "tileMark"
        // Ranked tiles end in a circled play (pause while it plays), compact ones in a
        // play arrow; plain rows have none.
        visible: !tile.recent
        text: tile.speedDial ? (tile.playing ? "\uf28b" : "\uf144") : "\uf04b"
        size: tile.speedDial ? 20 : 14
        color: tile.current ? QmDt.accent : QmDt.textSecondary
    }
    TapHandler { onTapped: tile.tapped() }
}

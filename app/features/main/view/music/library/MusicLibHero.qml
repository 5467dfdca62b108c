pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The avatar's best track: colours from its artwork (else from its mood), the
// avatar's name, the track, its hits, plays and mood, and "Play" and "Shuffle".
Item {
    id: hero
    objectName: "musicHero"
    property MusicLibraryScreen screen
    property var section: ({})
    property int sectionIndex: -1
    implicitHeight: palette.resolved ? card.height + 14 : 194

    HeroPaletteState {
        id: palette
        artworkUrl: hero.section.artworkUrl || ""
        fileUrl: hero.section.url || ""
        embeddedArt: hero.section.embeddedArt || new ArrayBuffer(0)
    }
    readonly property color base: hero.section.baseColor || "#ff5722"
    readonly property color primary: palette.hasDominant ? palette.dominant : base
    readonly property color secondary: palette.hasAccent ? palette.accent : Qt.alpha(base, 0.7)
    function mix(c, toward, amount) {
        return Qt.rgba(c.r + (toward.r - c.r) * amount, c.g + (toward.g - c.g) * amount,
                       c.b + (toward.b - c.b) * amount, 1)
    }

    Rectangle {
        objectName: "musicHeroPlaceholder"
        visible: !palette.resolved
        x: 12
        width: parent.width - 24
        height: 180
        radius: 20
        color: QmDt.panelBg
    }
    SoftShadow {
        objectName: "musicHeroShadow"
        visible: palette.resolved
        anchors.fill: card
        radius: card.radius
        color: AppTheme.glassShadow.color
        offsetX: AppTheme.glassShadow.offsetX
        offsetY: AppTheme.glassShadow.offsetY
        blur: AppTheme.glassShadow.blur
    }
    Rectangle {
        id: card
        visible: palette.resolved
        x: 12
        width: parent.width - 24
        height: Math.max(154, info.implicitHeight + 24)
        radius: 20
        color: "transparent"
        // Corner to corner: the hero colour, the second colour, then the page's ground.
        QmDiagonalFill {
            objectName: "musicHeroFill"
            anchors.fill: parent
            radius: card.radius
            from: QmDt.light ? hero.mix(hero.primary, Qt.color("white"), 0.74) : Qt.alpha(hero.primary, 0.35)
            via: QmDt.light ? hero.mix(hero.secondary, Qt.color("white"), 0.86) : Qt.alpha(hero.secondary, 0.24)
            to: QmDt.light ? QmDt.panelBg : "#0d0d10"
        }
        Rectangle {
            objectName: "musicHeroBorder"
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 1
            border.color: QmDt.light ? hero.mix(hero.primary, Qt.color("white"), 0.55) : Qt.alpha(hero.primary, 0.28)
        }
        Column {
            id: info
            x: 12
            y: 12
            width: parent.width - art.width - 36
            spacing: 5
            Rectangle {
                width: madeFor.implicitWidth + 14
                height: 20
                radius: 10
                color: Qt.alpha(QmDt.textPrimary, 0.08)
                QmDtText {
                    id: madeFor
                    objectName: "musicHeroMadeFor"
                    lineHeight: 1
                    anchors.centerIn: parent
                    text: hero.section.madeFor || ""
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
            }
            QmDtText {
                objectName: "musicHeroHeading"
                width: parent.width
                text: hero.section.heading || ""
                font.pixelSize: 20
                font.weight: Font.ExtraBold
                color: QmDt.textPrimary
                wrapMode: Text.WordWrap
                maximumLineCount: 2
            }
            QmDtText { objectName: "musicHeroTrack"; width: parent.width; text: hero.section.trackTitle || ""; color: QmDt.textPrimary; font.weight: Font.DemiBold }
            QmDtText { objectName: "musicHeroLine"; width: parent.width; text: hero.section.line || ""; font.pixelSize: 12; color: QmDt.textSecondary }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: [hero.section.hits, hero.section.plays, hero.section.mood].filter(t => t && t.length > 0)
                    delegate: Rectangle {
                        id: statChip
                        required property string modelData
                        required property int index
                        objectName: "musicHeroChip_" + index
                        width: chipText.implicitWidth + 14
                        height: 20
                        radius: 10
                        color: Qt.alpha(QmDt.textPrimary, 0.08)
                        QmDtText { id: chipText; lineHeight: 1; anchors.centerIn: parent; text: statChip.modelData; font.pixelSize: 10; font.weight: Font.Bold }
                        TapHandler {
                            enabled: statChip.index === 2
                            onTapped: hero.screen.heroMood()
                        }
                    }
                }
            }
            Row {
                width: parent.width
                spacing: 8
                MusicLibHeroButton {
                    objectName: "musicHeroPlay"
                    width: (parent.width - 8) / 2
                    label: "Play"
                    glyph: "\uf04b"
                    filled: true
                    tint: hero.primary
                    onClicked: hero.screen.heroPlay()
                }
                MusicLibHeroButton {
                    objectName: "musicHeroShuffle"
                    width: (parent.width - 8) / 2
                    label: "Shuffle"
                    glyph: "\uf074"
                    tint: hero.primary
                    onClicked: hero.screen.heroShuffle()
                }
            }
        }
        MusicArtwork {
            id: art
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 130
            height: 130
            edge: 130
            radius: 14
            artworkUrl: hero.section.artworkUrl || ""
            embeddedArt: hero.section.embeddedArt || new ArrayBuffer(0)
            fileUrl: hero.section.url || ""
        }
    }
}

import QtQuick
import Quillmere

// A section's rounded card with its header: the tinted icon badge, the title and,
// when the section can play as a whole, the "Play all" chip.
Item {
    id: shell
    property MusicLibraryScreen screen
    property var section: ({})
    property int sectionIndex: -1
    property string glyph: "\uf001"
    property string title: section.title || ""
    property color tint: QmDt.accent
    property bool playAll: true
    property bool header: true
    // The card's ground, corner to corner. In the dark theme a pair of near-black greys,
    // or, for a section that asks for it, one that starts with its tint; in the light
    // theme a plain card unless the section gives its own pair.
    property bool tintedGround: false
    property var darkColors: tintedGround ? [Qt.tint("#1c1c20", Qt.alpha(shell.tint, 0.15)), "#141416"]
                                          : ["#1c1c20", "#141416"]
    property var lightColors: null
    readonly property var groundColors: QmDt.light ? lightColors : darkColors
    default property alias content: body.data
    implicitHeight: card.height + 14

    // In the dark theme the card carries the theme's glass shadow.
    SoftShadow {
        objectName: "musicSectionShadow"
        visible: !QmDt.light
        anchors.fill: card
        radius: card.radius
        color: AppTheme.glassShadow.color
        offsetY: AppTheme.glassShadow.offsetY
        blur: AppTheme.glassShadow.blur
    }
    Rectangle {
        id: card
        x: 12
        width: parent.width - 24
        height: column.implicitHeight + 28
        radius: 20
        color: shell.groundColors ? "transparent" : QmDt.panelBg
        QmDiagonalFill {
            objectName: "musicSectionGround"
            visible: !!shell.groundColors
            anchors.fill: parent
            radius: card.radius
            from: shell.groundColors ? shell.groundColors[0] : "transparent"
            to: shell.groundColors ? shell.groundColors[1] : "transparent"
        }
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 1
            border.color: QmDt.border
        }
        Column {
            id: column
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 12
            Item {
                width: parent.width
                visible: shell.header
                height: shell.header ? 32 : 0
                Rectangle {
                    id: badge
                    width: 32
                    height: 32
                    radius: 10
                    color: Qt.alpha(shell.tint, 0.12)
                    border.width: 1
                    border.color: Qt.alpha(shell.tint, 0.25)
                    QmFaIcon { anchors.centerIn: parent; text: shell.glyph; size: 14; color: shell.tint }
                }
                QmDtText {
                    objectName: "musicSectionTitle"
                    lineHeight: 1
                    anchors.left: badge.right
                    anchors.leftMargin: 10
                    anchors.right: play.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: shell.title
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: QmDt.textPrimary
                }
                Rectangle {
                    id: play
                    objectName: "musicSectionPlayAll"
                    visible: shell.playAll
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: visible ? playRow.implicitWidth + 20 : 0
                    height: 28
                    radius: 14
                    color: Qt.alpha(shell.tint, 0.12)
                    Row {
                        id: playRow
                        anchors.centerIn: parent
                        spacing: 6
                        QmFaIcon { text: "\uf04b"; size: 10; color: shell.tint }
                        QmDtText { text: "Play all"; font.pixelSize: 12; font.weight: Font.DemiBold; color: shell.tint }
                    }
                    TapHandler { onTapped: shell.screen.playSection(shell.sectionIndex) }
                }
            }
            Item {
                id: body
                width: parent.width
                implicitHeight: childrenRect.height
                height: implicitHeight
            }
        }
    }
}

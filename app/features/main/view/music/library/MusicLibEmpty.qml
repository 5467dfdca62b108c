import QtQuick
import QtQuick.Controls
import Quillmere

// The home of a library without tracks: what it will show once it has them.
MusicLibSectionShell {
    id: empty
    header: false
    playAll: false
    glyph: "\ue473"
    // The card's ground starts with the accent.
    tintedGround: true
    tint: QmDt.accent
    lightColors: [Qt.tint(QmDt.panelBg, Qt.alpha(QmDt.accent, 0.12)), QmDt.panelBg]
    Item {
        width: empty.width - 52
        height: Math.max(48, words.implicitHeight)
        Rectangle {
            id: badge
            width: 48
            height: 48
            radius: 14
            color: Qt.alpha(QmDt.accent, 0.14)
            QmFaIcon { anchors.centerIn: parent; text: "\ue473"; size: 20; color: QmDt.accent }
        }
        Column {
            id: words
            anchors.left: badge.right
            anchors.leftMargin: 12
            anchors.right: busy.left
            spacing: 4
            QmDtText {
                objectName: "musicEmptyTitle"
                text: "No tracks yet"
                font.pixelSize: 18
                font.weight: Font.Bold
                color: QmDt.textPrimary
            }
            QmDtText {
                objectName: "musicEmptyMessage"
                width: parent.width
                text: empty.section.message || ""
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                maximumLineCount: 4
                lineHeight: 1.35
                color: QmDt.textSecondary
            }
        }
        QmSpinner {
            id: busy
            objectName: "musicEmptyLoading"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? 20 : 0
            height: 20
            strokeWidth: 2
            color: QmDt.accent
            visible: empty.section.loading === true
            running: visible
        }
    }
}

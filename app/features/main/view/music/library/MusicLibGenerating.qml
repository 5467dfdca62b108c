pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The tracks still being made, newest first, four at most; an unfinished one says
// why and offers "Retry" and "Clear".
MusicLibSectionShell {
    id: making
    glyph: "\ue2ca"
    tint: "#9e9e9e"
    // Grey in both themes.
    lightColors: ["#f3f3f5", "#e7e7ea"]
    darkColors: ["#2a2a2e", "#18181b"]
    playAll: false
    ListView {
        objectName: "musicGeneratingCards"
        width: making.width - 52
        height: 72
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        model: making.section.cards || []
        delegate: Rectangle {
            id: mini
            required property var modelData
            required property int index
            objectName: "musicGenerating_" + index
            width: modelData.unfinished ? 232 : 180
            height: 72
            radius: 14
            readonly property var lightShadow: AppTheme.cardShadow.length > 0 ? AppTheme.cardShadow[0] : null
            color: QmDt.light ? QmDt.panelBg : "#1e1e22"
            border.width: 1
            border.color: QmDt.light ? QmDt.border : Qt.rgba(1, 1, 1, 0.06)
            // The light theme's card shadow, under the card.
            SoftShadow {
                z: -1
                visible: QmDt.light && mini.lightShadow !== null
                anchors.fill: parent
                radius: mini.radius
                color: mini.lightShadow ? mini.lightShadow.color : "transparent"
                offsetX: mini.lightShadow ? mini.lightShadow.offsetX : 0
                offsetY: mini.lightShadow ? mini.lightShadow.offsetY : 0
                blur: mini.lightShadow ? mini.lightShadow.blur : 0
            }
            Rectangle {
                id: badge
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 10
                color: Qt.alpha(QmDt.textPrimary, 0.06)
                QmFaIcon { anchors.centerIn: parent; visible: mini.modelData.unfinished; text: "\uf06a"; color: Qt.rgba(0.9, 0.22, 0.21, 0.7) }
                BusyIndicator { anchors.centerIn: parent; visible: !mini.modelData.unfinished; running: visible; width: 22; height: 22 }
            }
            Column {
                anchors.left: badge.right
                anchors.leftMargin: 10
                anchors.right: actions.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                QmDtText { objectName: "generatingTitle"; width: parent.width; text: mini.modelData.title; font.weight: Font.Bold; color: QmDt.textPrimary }
                QmDtText {
                    objectName: "generatingLine"
                    width: parent.width
                    text: mini.modelData.line
                    font.pixelSize: 12
                    color: mini.modelData.unfinished ? Qt.rgba(0.9, 0.22, 0.21, 0.6) : QmDt.textSecondary
                }
                QmDtText { objectName: "generatingEta"; visible: text.length > 0; width: parent.width; text: mini.modelData.eta; font.pixelSize: 11; color: QmDt.textTertiary }
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                visible: mini.modelData.unfinished
                width: visible ? implicitWidth : 0
                MusicLibIconButton {
                    objectName: "generatingRetry_" + mini.index
                    width: 28; height: 28; glyphSize: 18
                    glyph: "\uf01e"; tip: "Retry"
                    onClicked: making.screen.retrySection(making.sectionIndex, mini.index)
                }
                MusicLibIconButton {
                    objectName: "generatingClear_" + mini.index
                    width: 28; height: 28; glyphSize: 18
                    glyph: "\uf00d"; tip: "Clear"; tint: Qt.rgba(0.9, 0.22, 0.21, 0.7)
                    onClicked: making.screen.clearSection(making.sectionIndex, mini.index)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Quillmere

// The hero's two buttons: filled with the hero colour, or outlined in it.
AbstractButton {
    id: button
    property string label: ""
    property string glyph: ""
    property bool filled: false
    property color tint: QmDt.accent
    readonly property bool darkTint: (0.299 * tint.r + 0.587 * tint.g + 0.114 * tint.b) < 0.6
    readonly property color ink: filled ? (darkTint ? "white" : "black") : QmDt.textPrimary
    height: 36
    background: Rectangle {
        radius: 14
        color: button.filled ? button.tint : (QmDt.light ? QmDt.panelBg : "transparent")
        border.width: 1
        border.color: Qt.alpha(button.tint, button.filled ? 0.3 : 0.4)
    }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 6
            QmFaIcon { objectName: "musicHeroButtonIcon"; text: button.glyph; size: 16; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
            QmDtText { lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; text: button.label; font.pixelSize: 12; font.weight: Font.ExtraBold; color: button.ink }
        }
    }
}

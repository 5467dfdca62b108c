import QtQuick
import QtQuick.Controls
import Quillmere

// A round icon button with its label as a tooltip.
AbstractButton {
    id: button
    property string glyph: ""
    property string tip: ""
    property color tint: QmDt.textSecondary
    property real glyphSize: 16
    implicitWidth: 36
    implicitHeight: 36
    hoverEnabled: true
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    background: Rectangle { radius: width / 2; color: button.hovered ? QmDt.hover : "transparent" }
    contentItem: QmFaIcon { text: button.glyph; size: button.glyphSize; color: button.enabled ? button.tint : QmDt.textTertiary }
}

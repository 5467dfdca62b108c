import QtQuick
import QtQuick.Controls
import Quillmere

// The meta line of a request row's footer, with the full time of the request as its
// tooltip while the pointer rests on it.
Text {
    id: meta

    property string tooltip: ""

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    elide: Text.ElideRight
    color: AppTheme.textSecondary
    lineHeight: 1.35
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    font.weight: Font.Medium

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && meta.tooltip.length > 0
    ToolTip.text: meta.tooltip
    ToolTip.delay: 500
}

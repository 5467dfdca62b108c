import QtQuick
import Quillmere

// A text in one of the desktop type styles (display, title, body, bodyStrong,
// label, caption, overline, mono), in the style's colour unless `color` is set.
Text {
    id: label
    property string textStyle: "body"
    readonly property var styleData: { QmDt.light; QmDt.accent; return QmDt.textStyle(textStyle) }

    color: styleData.color
    font.family: styleData.family
    font.pixelSize: styleData.size
    font.weight: styleData.weight
    font.letterSpacing: styleData.letterSpacing
    lineHeight: styleData.lineHeight
    lineHeightMode: Text.ProportionalHeight
    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: Text.PlainText
}

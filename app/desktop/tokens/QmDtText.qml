import QtQuick
import Quillmere

// A text in one of the desktop type styles (display, title, body, bodyStrong,
// label, caption, overline, mono), in the style's colour unless `color` is set.
// The style's line spacing adds its leading below the glyphs, so one line centred on
// what holds it (an icon, a pill, a row, a button) sets `lineHeight: 1`: at the font's
// own height its glyphs sit on the middle instead of a few pixels high of it.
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
    // Drawn with the platform's glyphs, not as distance fields: the desktop's frame (the
    // title bar, the rail, the page sidebars) is drawn again with every frame of what
    // moves beside it, and a renderer without a graphics card shades each pixel of a
    // distance-field glyph several times over. At these sizes both look the same.
    renderType: Text.NativeRendering
}

import QtQuick
import Quillmere

// One Font Awesome solid glyph at `size` pixels.
Text {
    property real size: 15
    font.family: AppTheme.iconFontFamily
    font.styleName: "Solid"
    font.weight: Font.Black
    font.pixelSize: size
    color: QmDt.textSecondary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    // The platform's glyphs, as the desktop's texts (QmDtText): an icon beside them is
    // drawn with every frame of what moves beside it.
    renderType: Text.NativeRendering
}

import QtQuick
import Quillmere

// A Font Awesome glyph of the run sheet.
Text {
    property real size: 13
    textFormat: Text.PlainText
    font.family: AppTheme.iconFontFamily
    font.styleName: "Solid"
    font.pixelSize: size
    Accessible.ignored: true
}

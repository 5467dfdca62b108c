import QtQuick
import Quillmere

// A text in one of the desktop type styles, drawn as QmDtText draws it, that the person
// can select with the pointer and copy: read-only plain text, its lines the style's
// multiple of the font's line high (or `lineHeight` pixels with `lineHeightMode:
// Text.FixedHeight`). One line unless `wrapMode` says otherwise; it never cuts itself
// short, so a text that must end in "…" is handed in already cut (see QmChip).
TextEdit {
    id: label
    property string textStyle: "body"
    readonly property var styleData: { QmDt.light; QmDt.accent; return QmDt.textStyle(textStyle) }
    property real lineHeight: styleData.lineHeight
    property int lineHeightMode: Text.ProportionalHeight

    color: styleData.color
    font.family: styleData.family
    font.pixelSize: styleData.size
    font.weight: styleData.weight
    font.letterSpacing: styleData.letterSpacing
    textFormat: TextEdit.PlainText
    // The platform's glyphs, as QmDtText draws them.
    renderType: TextEdit.NativeRendering
    readOnly: true
    selectByMouse: true
    // A pale wash under words that keep their own colour.
    selectionColor: QmDt.accentSubtle
    selectedTextColor: label.color

    SheetLineSpacing {
        document: label.textDocument
        mode: label.lineHeightMode === Text.FixedHeight ? SheetLineSpacing.FixedAtTop : SheetLineSpacing.Proportional
        lineHeight: label.lineHeight
    }
}

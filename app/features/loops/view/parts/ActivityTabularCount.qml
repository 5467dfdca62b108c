pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A count (or any short text with figures) drawn in tabular figures: every digit sits in a cell as wide as the widest
// digit of the font, so "11" and "88" take the same width and a count that changes
// does not shift what stands beside it. The bundled faces draw proportional digits and
// this Qt has no way to ask a Text for the font's tabular forms, hence the cells.
Row {
    id: count
    property string text: ""
    property color color: AppTheme.textHint
    property real pixelSize: 13
    property int weight: Font.Normal

    // Whole sizes in pixels; a fractional size in points at 96 dpi (a font's pixel size
    // is a whole number).
    // (A fractional point size is set on the value, since Qt.font() keeps only its whole part.)
    readonly property font digitFont: {
        const f = Qt.font({ family: AppTheme.fontFamily, weight: count.weight })
        if (Number.isInteger(count.pixelSize))
            f.pixelSize = count.pixelSize
        else
            f.pointSize = count.pixelSize * 72 / 96
        return f
    }
    readonly property real cellWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return Math.ceil(widest)
    }

    FontMetrics {
        id: metrics
        font: count.digitFont
    }

    Repeater {
        model: count.text.length
        Text {
            required property int index
            readonly property string glyph: count.text.charAt(index)
            width: glyph >= "0" && glyph <= "9" ? count.cellWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: glyph
            textFormat: Text.PlainText
            color: count.color
            font: count.digitFont
        }
    }
}

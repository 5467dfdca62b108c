import QtQuick
import Quillmere

// A label in the theme's text style: one line by default, centred, with an ellipsis
// when cut. Section titles get the purple underline picture below the text.
Item {
    id: root
    property string text: ""
    // Unset values (undefined) fall back to the theme's defaults.
    property var fontSize: undefined
    property var color: undefined
    property var fontFamily: undefined
    property var weight: undefined
    property var lineHeight: undefined
    property var maxLines: undefined
    property var alignment: undefined
    property var decoration: undefined   // SubText.Underline, SubText.StrikeOut or undefined
    // A complete style that replaces all of the above:
    // { color, fontSize, fontFamily, weight, lineHeight, letterSpacing, italic, decoration }
    property var textStyle: undefined
    property url underlineSource: QmAssets.underline

    // The lines a text can carry (`decoration`).
    enum Decoration {
        NoDecoration,
        Underline,
        StrikeOut
    }

    readonly property alias label: label
    // Section titles: the ones with the underline picture, and the ones laid out with
    // the text at the top and the picture at the bottom.
    readonly property var underlinedTitles: ["History", "Thought Journal", "Your Inner State", "Chat",
                                             "General Chat", "Analysis Chat", "Settings"]
    readonly property var spreadTitles: ["History", "Thought Journal", "Your Inner State", "Chat",
                                         "Settings", "Analysis Chat"]
    readonly property bool hasUnderline: underlinedTitles.indexOf(text) >= 0
    readonly property bool spreads: spreadTitles.indexOf(text) >= 0

    function pick(styleKey, own, fallback) {
        if (textStyle !== undefined && textStyle !== null)
            return textStyle[styleKey] !== undefined ? textStyle[styleKey] : fallback
        return own !== undefined && own !== null ? own : fallback
    }

    implicitWidth: Math.max(label.implicitWidth, hasUnderline ? underline.implicitWidth : 0)
    implicitHeight: label.implicitHeight + (hasUnderline ? underline.height : 0)

    Text {
        id: label
        objectName: "subTextLabel"
        width: root.width
        x: 0
        y: root.spreads ? 0 : Math.max(0, (root.height - root.implicitHeight) / 2)
        text: root.text
        color: { AppTheme.isLightMode; return root.pick("color", root.color, AppTheme.textPrimary) }
        font.family: root.pick("fontFamily", root.fontFamily, AppTheme.fontFamily)
        font.pixelSize: root.pick("fontSize", root.fontSize, QmScale.sp(16))
        font.weight: root.pick("weight", root.weight, Font.Normal)
        font.italic: root.textStyle ? !!root.textStyle.italic : false
        font.letterSpacing: root.textStyle ? (root.textStyle.letterSpacing !== undefined ? root.textStyle.letterSpacing : 0) : 1.0
        font.underline: root.pick("decoration", root.decoration, SubText.NoDecoration) === SubText.Underline
        font.strikeout: root.pick("decoration", root.decoration, SubText.NoDecoration) === SubText.StrikeOut
        lineHeightMode: Text.ProportionalHeight
        lineHeight: root.pick("lineHeight", root.lineHeight, 1.0)
        horizontalAlignment: root.alignment !== undefined ? root.alignment : Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: root.maxLines !== undefined ? root.maxLines : 1
        elide: Text.ElideRight
    }

    Image {
        id: underline
        objectName: "subTextUnderline"
        visible: root.hasUnderline
        x: 0
        y: root.spreads ? root.height - height : label.y + label.height
        source: root.hasUnderline ? root.underlineSource : ""
    }
}

pragma Singleton
import QtQuick
import Quillmere

// The desktop colours and type the now-playing surfaces are drawn with, derived on
// every read from the theme's colour theme and brightness. The names are those of the
// desktop tokens, so the surfaces move to the frame's token set by name.
QtObject {
    readonly property bool light: AppTheme.isLightMode

    function withAlpha(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha / 255) }
    // a (with its alpha) laid over the opaque colour b.
    function over(a, b) {
        return Qt.rgba(a.r * a.a + b.r * (1 - a.a), a.g * a.a + b.g * (1 - a.a), a.b * a.a + b.b * (1 - a.a), 1)
    }

    readonly property color accent: AppTheme.accentColor
    readonly property color windowBg: AppTheme.solidBackgroundColor
    readonly property color contentBg: light ? "#FFFFFF" : over(withAlpha("#FFFFFF", 7), windowBg)
    readonly property color panelBg: light ? over(withAlpha("#000000", 6), contentBg) : over(withAlpha("#FFFFFF", 9), contentBg)
    readonly property color elevatedBg: light ? "#FFFFFF" : over(withAlpha("#FFFFFF", 18), windowBg)
    readonly property color railBg: light ? over(withAlpha("#000000", 9), windowBg) : over(withAlpha("#000000", 77), windowBg)
    readonly property color inputBg: light ? over(withAlpha("#000000", 10), contentBg) : over(withAlpha("#000000", 56), contentBg)
    readonly property color border: light ? "#14000000" : "#12FFFFFF"
    readonly property color borderStrong: light ? "#24000000" : "#21FFFFFF"
    readonly property color hover: light ? "#0D000000" : "#0FFFFFFF"
    readonly property color pressed: light ? "#16000000" : "#1AFFFFFF"
    readonly property color selected: withAlpha(accent, light ? 28 : 38)
    readonly property color onAccent: light ? "#FFFFFF" : "#06121C"
    readonly property color textPrimary: light ? "#10151C" : "#EDF1F6"
    readonly property color textSecondary: light ? "#5A6472" : "#9BA6B4"
    readonly property color textTertiary: light ? "#8A94A2" : "#6B7684"
    readonly property color danger: "#E5484D"
    readonly property color success: "#30A46C"
    readonly property color warning: "#E2A03F"

    readonly property string fontFamily: AppTheme.fontFamily
    readonly property string iconFamily: AppTheme.iconFontFamily
}

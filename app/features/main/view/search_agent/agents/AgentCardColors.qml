pragma Singleton
import QtQuick
// The theme of this module's singletons (never "Quillmere" itself: a singleton of a
// module that imports the module waits on itself). The name is registered when the
// program starts, so the linter does not know it.
import Quillmere.Theme
// qmllint disable unqualified

// The colours of the agent settings cards: the theme's accent, the muted text
// (#6B6B6B on light, white at 70 % on dark) and the status tones (good, bad, idle).
QtObject {
    readonly property bool light: AppTheme.isLightMode
    readonly property color accent: AppTheme.accentColor
    readonly property color muted: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color strong: AppTheme.textPrimary
    function statusColor(tone) {
        if (tone === "good")
            return light ? "#1B873F" : "#4ADE80"
        if (tone === "bad")
            return light ? "#C0362C" : "#FF6B6B"
        return muted
    }
    function wash(c, lightAlpha, darkAlpha) {
        return Qt.rgba(c.r, c.g, c.b, light ? lightAlpha : darkAlpha)
    }
}

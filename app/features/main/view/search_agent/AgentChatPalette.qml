pragma Singleton
import QtQuick
// The theme of this module's singletons (never "Quillmere" itself: a singleton of a
// module that imports the module waits on itself). The name is registered when the
// program starts, so the linter does not know it.
import Quillmere.Theme
// qmllint disable unqualified

// The agent chat's palette and type: muted text and spinners, the card surface, the
// accent of the colour theme, dark text and grey captions, each for light and dark.
QtObject {
    readonly property bool light: AppTheme.isLightMode
    readonly property string family: "Poppins"
    readonly property color muted: light ? "#FF6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color surface: light ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(1, 1, 1, 0.05)
    readonly property color surfaceAlt: light ? Qt.rgba(1, 1, 1, 0.96) : Qt.rgba(1, 1, 1, 0.08)
    readonly property color accent: AppTheme.colorThemeName === "rosePink" ? "#FFD4789C"
                                  : AppTheme.colorThemeName === "warmAmber" ? "#FFD4944A" : "#FF4A9BD9"
    readonly property color darkText: light ? "#FF1A1A2E" : "#FFFFFFFF"
    readonly property color caption: light ? "#FF78787F" : "#FF9B9B9B"
    readonly property color failure: light ? "#FFC0392B" : "#FFF87171"
    readonly property color trace: light ? "#FF6B6B6B" : "#FF9CA3AF"

    // The trace ink at an opacity; in light mode raised to at least the floor.
    function traceInk(opacity, lightFloor) {
        const floor = lightFloor === undefined ? 0.75 : lightFloor
        return light ? Qt.rgba(0.42, 0.42, 0.42, Math.min(1, Math.max(opacity, floor)))
                     : Qt.rgba(0.612, 0.639, 0.686, opacity)
    }
    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
}

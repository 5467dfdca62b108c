pragma Singleton
import QtQuick
import Quillmere

// The chat cards' shared looks: the tone of a card's status (its index is its value:
// waiting, done, edited, error, muted), the accent of the person's colour theme and
// the card and field panels' colours for light and dark. Every value is read from the
// theme each time it is used, so a change of brightness or colour theme shows at the
// next redraw.
QtObject {
    readonly property int waiting: 0
    readonly property int done: 1
    readonly property int edited: 2
    readonly property int error: 3
    readonly property int muted: 4

    readonly property bool light: AppTheme.effectiveBrightness === "light"
    readonly property color accent: {
        switch (AppTheme.colorThemeName) {
        case "rosePink": return "#D4789C"
        case "warmAmber": return "#D4944A"
        default: return "#4A9BD9"
        }
    }
    readonly property color cardText: light ? "#1A1A1F" : "#FFFFFF"
    readonly property color cardSubtext: light ? "#5E5E66" : Qt.rgba(1, 1, 1, 0.62)

    function toneColor(tone) {
        switch (tone) {
        case waiting: return accent
        case done: return "#5FD07A"
        case edited: return "#F4C26B"
        case error: return "#FF8A8A"
        default: return light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
        }
    }
    function withAlpha(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

    // The card panel.
    readonly property color cardTop: light ? "#FFFFFF" : "#24242B"
    readonly property color cardBottom: light ? "#F6F6F9" : "#1C1C22"
    readonly property color cardBorder: light ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(1, 1, 1, 0.08)
    readonly property color cardShadow: light ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(0, 0, 0, 0.35)
    // The field panel.
    readonly property color fieldFill: light ? Qt.rgba(0, 0, 0, 0.035) : Qt.rgba(1, 1, 1, 0.05)
    readonly property color fieldBorder: light ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(1, 1, 1, 0.10)
    // The plain button.
    readonly property color plainFill: light ? Qt.rgba(0, 0, 0, 0.04) : Qt.rgba(1, 1, 1, 0.06)
    readonly property color plainBorder: withAlpha(AppTheme.dividerColor, light ? 0.9 : 0.6)
}

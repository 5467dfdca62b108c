pragma Singleton
import QtQuick
import Quillmere

// The chat's colours for light and dark mode, read by the message tiles, the chat
// screen's list and the story screen's lines, so chats and stories share one look.
QtObject {
    readonly property bool light: AppTheme.isLightMode
    readonly property color mine: light ? "#D4E9FA" : "#2B5278"
    readonly property color theirs: light ? "#FFFFFF" : "#1F2733"
    readonly property color ink: light ? "#0B1B26" : "#E9EDEF"
    readonly property color meta: Qt.rgba(ink.r, ink.g, ink.b, light ? 0.52 : 0.55)
    // One soft shadow under bubbles in light mode; none in dark mode.
    readonly property bool hasLift: light
    readonly property color liftColor: Qt.rgba(0, 0, 0, 20 / 255)
    readonly property real liftOffsetY: 1
    readonly property real liftBlur: 1
    readonly property color quoteRail: light ? "#2B5278" : "#6FB3E0"
    readonly property color quoteWash: Qt.rgba(ink.r, ink.g, ink.b, light ? 0.06 : 0.10)
    readonly property color readTick: light ? "#1B87C9" : "#53BDEB"
    readonly property color failure: light ? "#C0392B" : "#F87171"
}

import QtQuick
import Quillmere

// The desktop window's keyboard shortcuts around the frame. The frame sits in a
// focus scope that takes the keyboard focus when nothing else has it, so the keys
// work before anything was clicked. Ctrl+B and Space are left to a focused text
// field; Escape closes the topmost layer and is left alone when there is none.
FocusScope {
    id: shortcuts
    objectName: "desktopShortcuts"
    focus: true

    readonly property var focusItem: Window.window ? Window.window.activeFocusItem : null
    readonly property bool typing: focusItem !== null && focusItem !== undefined
                                  && focusItem.cursorPosition !== undefined && focusItem.readOnly !== true

    function hasLayer() {
        return ShellController.paletteOpen || ShellController.hasContextRail
               || DesktopWindow.mode === DesktopWindow.Dock || DesktopSlots.hasPlayerLayer
    }
    function dismissLayer() {
        if (ShellController.paletteOpen) { ShellController.closePalette(); return }
        if (DesktopSlots.dismissPlayerLayerNow()) return
        if (ShellController.hasContextRail) { ShellController.hideContextRail(); return }
        if (DesktopWindow.mode === DesktopWindow.Dock) DesktopWindow.requestMode(DesktopSlots.restingMode())
    }

    Shortcut { sequence: "Ctrl+1"; autoRepeat: true; enabled: ShellController.workspaceShown; onActivated: ShellController.goToKey("reminders") }
    Shortcut { sequence: "Ctrl+2"; autoRepeat: true; enabled: ShellController.workspaceShown; onActivated: ShellController.goToKey("journal") }
    Shortcut { sequence: "Ctrl+3"; autoRepeat: true; enabled: ShellController.workspaceShown; onActivated: ShellController.goToKey("agent") }
    Shortcut { sequence: "Ctrl+4"; autoRepeat: true; enabled: ShellController.workspaceShown; onActivated: ShellController.goToKey("dashboard") }
    Shortcut { sequence: "Ctrl+5"; autoRepeat: true; enabled: ShellController.workspaceShown; onActivated: ShellController.goToKey("music") }
    Shortcut { sequence: "Ctrl+6"; autoRepeat: true; enabled: ShellController.workspaceShown; onActivated: ShellController.goToKey("videos") }
    Shortcut { sequence: "Ctrl+B"; enabled: !shortcuts.typing; onActivated: ShellController.toggleRail() }
    Shortcut { sequence: "Ctrl+K"; enabled: ShellController.workspaceShown; onActivated: ShellController.showPalette() }
    Shortcut { sequence: "Ctrl+Shift+A"; onActivated: DesktopSlots.toggleAgentDock() }
    Shortcut { sequence: "Ctrl+M"; onActivated: DesktopSlots.pushToTalk() }
    Shortcut {
        sequence: "Space"
        enabled: !shortcuts.typing && ShellController.musicHasCurrentTrack()
        onActivated: ShellController.togglePlayPause()
    }
    Shortcut { sequence: "Escape"; enabled: shortcuts.hasLayer(); onActivated: shortcuts.dismissLayer() }
    Shortcut { sequences: ["F11", "Ctrl+Meta+F"]; onActivated: DesktopSlots.toggleFullScreen() }
}

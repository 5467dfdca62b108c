#pragma once
// Sinking a helper program's new windows below every other window on the X11 desktop,
// without moving them or giving them the focus: the agent's browser opens its editor
// windows far off the screen, they are lowered to the bottom of the stack, and only then
// placed on the screen behind the person's windows.

#include <QString>
#include <QtGlobal>

namespace qm::platform {

// The left edge at or beyond which a window counts as placed out of sight.
inline constexpr int kOffscreenLeftEdge = -20000;

// Whether this program draws on X11, where other programs' windows can be restacked.
bool windowStackAvailable();

// Lowers to the bottom of the stack every viewable top-level window of process pid
// (_NET_WM_PID) whose left edge is at kOffscreenLeftEdge or less, on the display the
// program's own windows use. The number of windows lowered; 0 when the program does not
// draw on X11 (offscreen, headless, Wayland) or nothing was found.
int lowerOffscreenWindowsOf(qint64 pid);

// The same on a given X display (":5"); 0 when it cannot be opened.
int lowerOffscreenWindowsOn(const QString &display, qint64 pid);

} // namespace qm::platform

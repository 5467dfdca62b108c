#pragma once
// What kind of desktop session the program runs in. Screen sharing (ximagesrc), input
// injection (XTest) and the global hot keys (X11 key grabs) go through X11; under a
// Wayland session they reach only the windows of XWayland, and the places that offer
// them say so.

#include <QProcessEnvironment>
#include <QString>

namespace qm::platform {

// Whether the session is Wayland's: XDG_SESSION_TYPE is "wayland", WAYLAND_DISPLAY is
// set, or Qt draws through its wayland platform (qtPlatform, e.g. "wayland-egl").
bool isWaylandSession(const QProcessEnvironment &environment, const QString &qtPlatform);
// The same for this process (its environment and QGuiApplication's platform).
bool isWaylandSession();

// What the places that offer screen sharing, input from other devices and the global
// hot keys show under Wayland; empty elsewhere.
QString waylandLimitsNotice(bool wayland);

} // namespace qm::platform

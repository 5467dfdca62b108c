#pragma once
// What the desktop tells about where typed input would go: whether the session's
// screen is locked (the screen saver's lock over D-Bus), and whether the control with
// the keyboard focus takes text (the accessibility bus, AT-SPI). Both answer none or
// false when the desktop does not say.

#include <optional>

namespace qm {

class DesktopFocus {
public:
    static bool screenLocked();
    // Blocking (the accessibility bus is asked synchronously): callers run it on a
    // worker. Calls at the same time answer none rather than wait for each other.
    static std::optional<bool> focusTakesText();
};

} // namespace qm

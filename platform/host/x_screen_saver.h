#pragma once
// The X server's count of the time since the person's last input, through its
// screen-saver extension: what the idle time falls back on where the desktop has no
// idle monitor on the session bus (bare X, Xvfb).

#include <QString>

#include <optional>

namespace qm::platform {

// Milliseconds since the last keyboard or mouse input on the display (empty: $DISPLAY);
// none without a display or the extension. Opens and closes its own connection, so it
// may run on a worker.
std::optional<qint64> xServerIdleMs(const QString &display);

} // namespace qm::platform

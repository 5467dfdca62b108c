#pragma once
// Whether the person is at this computer: the time since their last keyboard or mouse
// input, read from the desktop's idle monitor (else the X server). The device channel
// reports it as a host fact; the card scheduler shows reminders only while it is short.

#include <QtGlobal>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class UserActivity {
public:
    static constexpr qint64 kActiveSeconds = 120;
    // How long a reading may take before it counts as unreadable.
    static constexpr qint64 kReadingMs = 3000;

    // Seconds since the person's last keyboard or mouse input; none when it cannot be
    // read. Asks the session bus: call it on a worker.
    static std::optional<qint64> idleSeconds();
    // The same off the calling thread.
    static QCoro::Task<std::optional<qint64>> idleSecondsSoon();
    // Active: idle for at most 120 s; none when the idle time cannot be read.
    static std::optional<bool> isActive(std::optional<qint64> idle);
};

} // namespace qm

#pragma once
// Tells the main backend once per run which time zone this computer is in:
// POST /users/me/timezone {"timezone": "<IANA name>"} with a 20 s time-out, after
// the first signed-in state (waiting at most 600 s for one). Later starts in the
// same run do nothing, whatever happened the first time. Failures are only logged.

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceTimezoneReporter {
public:
    static constexpr qint64 kSignInWaitMs = 600'000;
    static constexpr qint64 kRequestTimeoutMs = 20'000;

    // Fire-and-forget: the start-up calls it without waiting.
    static void start();
    // The same, awaitable (tests and callers that want to know when it ended).
    static QCoro::Task<void> run();

    // The local time-zone name (QTimeZone::systemTimeZoneId by default).
    static void setTimeZoneSource(std::function<QString()> source);
    static void resetForTests();
};

} // namespace qm

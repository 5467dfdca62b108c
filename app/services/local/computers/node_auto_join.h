#pragma once
// Keeps this computer joined to the person's device mesh without asking the person.
// The mesh link is run by the local helper service, which holds a credential for this
// computer; this service asks it for the link's state ("link.status") and tells it to
// reconnect ("link.reconnect") or to pair with the person's ID token ("link.autopair").
// It follows sign-ins, retries after 5, 20, 60, 300 and 900 s while not joined, tries
// again every 300 s when no retry is pending, and notes its decisions in
// "<log folder>/mesh.log" (platform/log_folder.h). A service that answers it does not
// link this computer at all ("NOT_SUPPORTED") gives the same answer until it is
// replaced, so that answer stops the retries and the 300 s tries: the next sign-in,
// the person's Reconnect or the next start asks again.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/auth/auth_service.h"

namespace qm {

class Timer;

class NodeAutoJoin : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<qint64, 5> kRetryScheduleMs{5'000, 20'000, 60'000, 300'000, 900'000};
    static constexpr qint64 kTickMs = 300'000;
    static constexpr qint64 kRepairGuardMs = 30LL * 60 * 1000;
    static constexpr qint64 kTokenWaitMs = 30'000;
    static constexpr qint64 kLogLimitBytes = 262'144;

    static NodeAutoJoin &instance();
    ~NodeAutoJoin() override;

    // Once per process; returns at once.
    void start();
    bool isStarted() const { return m_started; }
    // A forced join attempt from scratch (the person's Reconnect); whether it reached a
    // good state.
    QCoro::Task<bool> repair();

    // Whether the link's credential must be paired (again).
    static bool needsRepair(const QVariantMap &status);
    // "pair", "done", "reconnect" or "wait".
    static QString nextStep(const QVariantMap &status);
    // Appends one line to mesh.log (emptied first beyond 256 KiB); failures ignored.
    static void note(const QString &text);
    static QString logPath();

    // One attempt; single-flight (a call while one runs gives false).
    QCoro::Task<bool> tryJoin(bool force = false);

    bool retryPending() const;
    // Whether the service said it does not link this computer (nothing is tried until
    // the next sign-in or Reconnect).
    bool standsDown() const { return m_unsupported; }
    int attempt() const { return m_attempt; }
    // Tests: back to the state before start.
    void resetForTests();

private:
    NodeAutoJoin();
    void scheduleRetry();
    void forgetAttemptUnderWay();
    void cancelRetry();
    QCoro::Task<bool> join(bool force);

    bool m_started = false;
    bool m_busy = false;
    // Counts the sign-in changes (and resets): an attempt begun in an earlier round is
    // not heard when it ends.
    quint64 m_round = 0;
    int m_attempt = 0;
    bool m_forceFreshToken = false;
    bool m_unsupported = false;
    std::optional<qint64> m_lastRepair; // monotonic clock
    Timer *m_retry = nullptr;
    Timer *m_tick = nullptr;
    platform::AuthStateFollower m_signIns;
};

} // namespace qm

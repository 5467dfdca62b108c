#pragma once
// The desktop companion. start() runs once per process. The device channel hands it
// the companion frames: whether this computer holds the companion lease, and the
// sense events the backend forwards (an arrival, a reply, something that needs the
// person). The lease renewal, the timers and the companion's own turns arrive with
// the companion.

#include "foundation/services.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopCompanion {
public:
    // An arrival or a change of place this long after the previous one starts a new
    // arrival.
    static constexpr qint64 kNewArrivalMs = 240'000;

    static DesktopCompanion &instance() { return StaticService<DesktopCompanion>::instance(); }
    QCoro::Task<void> start() {
        m_started = true;
        co_return;
    }
    bool isStarted() const { return m_started; }

    // A "companion_lease" frame: "held" (true: this computer is the companion) and
    // "holder". A change is logged.
    void onLeaseFrame(const QVariantMap &frame);
    // A "sense_event" frame: "kind" and "detail". The kinds that concern the companion
    // are recorded; every event is logged; a blank kind is ignored.
    void onSenseEvent(const QVariantMap &frame);

    bool holdsLease() const { return m_leaseHeld; }
    QString lastSenseKind() const { return m_lastKind; }
    // When the current arrival began (the first arrival or change of place after a
    // quiet spell); none before the first.
    std::optional<QDateTime> arrivedAt() const { return m_arrivedAt; }
    // Something happened for the companion since this was last cleared.
    bool hasNews() const { return m_news; }
    void clearNews() { m_news = false; }

private:
    bool m_started = false;
    bool m_leaseHeld = false;
    bool m_news = false;
    QString m_lastKind;
    std::optional<QDateTime> m_arrivedAt;
    std::optional<QDateTime> m_lastArrival;
};

} // namespace qm

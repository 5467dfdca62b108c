#include "services/companion/desktop_companion.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

namespace qm {

namespace {
void note(const QString &message) { log::print(log::tagged(QStringLiteral("companion"), message)); }
} // namespace

void DesktopCompanion::onLeaseFrame(const QVariantMap &frame) {
    const QVariant held = frame.value(QStringLiteral("held"));
    const bool holds = held.typeId() == QMetaType::Bool && held.toBool();
    if (holds == m_leaseHeld)
        return;
    m_leaseHeld = holds;
    if (holds) {
        note(QStringLiteral("lease HELD \u2014 this machine is the companion"));
    } else {
        const QString holder = scalarText(frame.value(QStringLiteral("holder"))).trimmed();
        note(QStringLiteral("lease lost to ") + (holder.isEmpty() ? QStringLiteral("?") : holder) +
             QStringLiteral(" \u2014 standing down"));
    }
}

void DesktopCompanion::onSenseEvent(const QVariantMap &frame) {
    const QString kind = scalarText(frame.value(QStringLiteral("kind"))).trimmed();
    if (kind.isEmpty())
        return;
    note(QStringLiteral("sense: ") + kind + QStringLiteral(" \u2014 ") +
         textForm(frame.value(QStringLiteral("detail"))));
    static const QStringList news{
        QStringLiteral("arrival"), QStringLiteral("location_change"), QStringLiteral("body"), QStringLiteral("reply"),
        QStringLiteral("message"), QStringLiteral("needs_input"),     QStringLiteral("done")};
    if (!news.contains(kind))
        return;
    m_news = true;
    m_lastKind = kind;
    if (kind == QLatin1String("arrival") || kind == QLatin1String("location_change")) {
        const QDateTime now = Clock::instance().now();
        if (!m_lastArrival || m_lastArrival->msecsTo(now) >= kNewArrivalMs)
            m_arrivedAt = now;
        m_lastArrival = now;
    }
}

} // namespace qm

#include "features/main/view/search_agent/cards/approval_time_text.h"

#include "common/text/time_text.h"
#include "foundation/clock.h"

#include <QLocale>

namespace qm {

namespace {

QDateTime timeOf(const QVariant &value) {
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QString)
        return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    bool ok = false;
    const qint64 ms = value.toLongLong(&ok);
    return ok && ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
}

} // namespace

QString ApprovalTimeText::relative(const QVariant &time) {
    const QDateTime t = timeOf(time);
    return t.isValid() ? timeAgo(t) : QString();
}

QString ApprovalTimeText::relativeShort(const QVariant &time) {
    return relativeShortAt(timeOf(time), Clock::instance().now());
}

QString ApprovalTimeText::relativeShortAt(const QDateTime &time, const QDateTime &now) {
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    if (const std::optional<QString> ago =
            shortAgo(local.secsTo(now.toLocalTime()), {.justNow = QStringLiteral("Just now")}))
        return *ago;
    const bool thisYear = local.date().year() == now.toLocalTime().date().year();
    return QLocale::c().toString(local.date(), thisYear ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy"));
}

QString ApprovalTimeText::historyAge(const QVariant &time) {
    return historyAgeAt(timeOf(time), Clock::instance().now());
}

QString ApprovalTimeText::historyAgeAt(const QDateTime &time, const QDateTime &now) {
    if (!time.isValid())
        return {};
    if (const std::optional<QString> ago = shortAgo(time.secsTo(now), {.justNow = QStringLiteral("Just now")}))
        return *ago;
    const QDate day = time.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QString ApprovalTimeText::exact(const QVariant &time) { return exactOf(timeOf(time)); }

QString ApprovalTimeText::exactOf(const QDateTime &time) {
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    return QLocale::c().toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" • ") +
           clockPart(local.time());
}

} // namespace qm

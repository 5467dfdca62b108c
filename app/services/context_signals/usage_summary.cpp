#include "services/context_signals/usage_summary.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace qm {

QDateTime UsageSummary::windowStart(const QDate &day) { return QDateTime(day, QTime(4, 0), Qt::LocalTime); }

QDateTime UsageSummary::windowEnd(const QDate &day) { return windowStart(day.addDays(1)); }

QDate UsageSummary::lastCompleteDay(const QDateTime &now) {
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    return local.time().hour() < 4 ? today.addDays(-2) : today.addDays(-1);
}

QString UsageSummary::dateKey(const QDate &day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

QString UsageSummary::hhmm(const QDateTime &time) { return time.toLocalTime().toString(QStringLiteral("HH:mm")); }

QString UsageSummary::isoWithOffset(const QDateTime &time) {
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QVariantMap> UsageSummary::build(const QList<AppUse> &uses, const QDate &day, const QDateTime &now,
                                               QList<ScreenEvent> screen) {
    const QDateTime start = windowStart(day);
    const QDateTime end = windowEnd(day);
    std::stable_sort(screen.begin(), screen.end(),
                     [](const ScreenEvent &a, const ScreenEvent &b) { return a.at < b.at; });
    qint64 screenMs = 0;
    std::optional<QDateTime> open;
    std::optional<QDateTime> firstUse;
    std::optional<QDateTime> lastUse;
    for (const ScreenEvent &event : screen) {
        if (event.on) {
            if (!open)
                open = event.at;
            continue;
        }
        if (!open)
            continue;
        const QDateTime from = std::max(*open, start);
        const QDateTime to = std::min(event.at, end);
        open.reset();
        if (from < to) {
            screenMs += from.msecsTo(to);
            if (!firstUse)
                firstUse = from;
            lastUse = to;
        }
    }
    QHash<QString, qint64> byApp;
    QStringList order;
    qint64 appMs = 0;
    for (const AppUse &use : uses) {
        const QString app = use.label.trimmed();
        if (app.isEmpty() || use.ms < 1)
            continue;
        if (!byApp.contains(app))
            order.append(app);
        byApp[app] += use.ms;
        appMs += use.ms;
    }
    const qint64 total = screenMs > 0 ? screenMs : appMs;
    if (total < kMinuteMs)
        return std::nullopt;
    QStringList top;
    for (const QString &app : order)
        if (byApp.value(app) >= kMinuteMs)
            top.append(app);
    std::stable_sort(top.begin(), top.end(), [&](const QString &a, const QString &b) { return byApp[a] > byApp[b]; });
    QVariantList topList;
    for (const QString &app : top.mid(0, kTopApps))
        topList.append(
            QVariantMap{{QStringLiteral("app"), app},
                        {QStringLiteral("min"), qint64(std::llround(double(byApp.value(app)) / kMinuteMs))}});
    QVariantMap summary{{QStringLiteral("type"), QStringLiteral("usage")},
                        {QStringLiteral("occurred_at"), isoWithOffset(now)},
                        {QStringLiteral("date"), dateKey(day)},
                        {QStringLiteral("screen_min"), qint64(std::llround(double(total) / kMinuteMs))},
                        {QStringLiteral("top"), topList}};
    if (firstUse && lastUse) {
        summary.insert(QStringLiteral("first_use"), hhmm(*firstUse));
        summary.insert(QStringLiteral("last_use"), hhmm(*lastUse));
    }
    return summary;
}

} // namespace qm

#include "models/publishing/scheduler_analytics.h"
#include "foundation/values.h"

#include "models/publishing/calendar_rows.h"

#include <cmath>

namespace qm {

namespace {

int cut(const QVariant &value) { return int(std::trunc(value.toDouble())); }

int intAt(const QVariantMap &reply, const char *key, int fallback) {
    const QVariant value = reply.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return fallback;
    if (!isNumber(value))
        throw CalendarRowError(QString::fromLatin1(key));
    return cut(value);
}

} // namespace

OptimalSlot OptimalSlot::fromJson(const QVariantMap &row) {
    const auto when = calendar_rows::parseDate(row.value(QStringLiteral("publish_at_utc")));
    if (!when)
        throw CalendarRowError(QStringLiteral("publish_at_utc"));
    return {when->toUTC(), calendar_rows::text(row, "reason")};
}

QList<std::pair<int, int>> SchedulerAnalytics::toIntIntMap(const QVariant &value) {
    QList<std::pair<int, int>> out;
    if (value.typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isNumber(it.value()))
            throw CalendarRowError(it.key());
        bool ok = false;
        int key = it.key().toInt(&ok);
        if (!ok)
            key = 0;
        const int count = cut(it.value());
        bool replaced = false;
        for (auto &entry : out)
            if (entry.first == key) {
                entry.second = count;
                replaced = true;
            }
        if (!replaced)
            out.append({key, count});
    }
    return out;
}

QMap<QString, int> SchedulerAnalytics::toStringIntMap(const QVariant &value) {
    QMap<QString, int> out;
    if (value.typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isNumber(it.value()))
            throw CalendarRowError(it.key());
        out.insert(it.key(), cut(it.value()));
    }
    return out;
}

SchedulerAnalytics SchedulerAnalytics::fromJson(const QVariantMap &reply) {
    SchedulerAnalytics out;
    out.periodDays = intAt(reply, "period_days", 30);
    out.postedCount = intAt(reply, "posted_count", 0);
    const QVariant rate = reply.value(QStringLiteral("success_rate_pct"));
    if (rate.isValid() && !rate.isNull()) {
        if (!isNumber(rate))
            throw CalendarRowError(QStringLiteral("success_rate_pct"));
        out.successRatePct = rate.toDouble();
    }
    out.postingByWeekday = toIntIntMap(reply.value(QStringLiteral("posting_by_weekday")));
    const QVariant hours = reply.value(QStringLiteral("best_hours_by_engagement"));
    if (hours.isValid() && !hours.isNull()) {
        if (hours.typeId() != QMetaType::QVariantList)
            throw CalendarRowError(QStringLiteral("best_hours_by_engagement"));
        for (const QVariant &hour : hours.toList())
            if (!isMap(hour))
                throw CalendarRowError(QStringLiteral("best_hours_by_engagement"));
        out.bestHoursByEngagement = hours.toList();
    }
    // Read for their kinds only: a wrong kind fails the whole answer.
    intAt(reply, "total_drafts", 0);
    intAt(reply, "failed_count", 0);
    const QVariant attempts = reply.value(QStringLiteral("avg_attempts"));
    if (attempts.isValid() && !attempts.isNull() && !isNumber(attempts))
        throw CalendarRowError(QStringLiteral("avg_attempts"));
    toStringIntMap(reply.value(QStringLiteral("status_breakdown")));
    toStringIntMap(reply.value(QStringLiteral("platform_breakdown")));
    toIntIntMap(reply.value(QStringLiteral("posting_by_hour_utc")));
    return out;
}

} // namespace qm

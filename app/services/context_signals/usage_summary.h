#pragma once
// The daily usage summary a platform with usage data reports as a "usage" context
// event, with its day window (04:00 local to 04:00 the next day), the sleep report's
// time gate and the two time forms the events carry. Pure functions.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct AppUse {
    QString label;
    qint64 ms = 0;
};

struct ScreenEvent {
    QDateTime at;
    bool on = false;
};

class UsageSummary {
public:
    static constexpr qint64 kMinuteMs = 60'000;
    static constexpr int kTopApps = 8;

    // 04:00 local time on the day, and on the next day.
    static QDateTime windowStart(const QDate &day);
    static QDateTime windowEnd(const QDate &day);
    // Yesterday, or the day before yesterday when it is not yet 04:00.
    static QDate lastCompleteDay(const QDateTime &now);
    // "YYYY-MM-DD".
    static QString dateKey(const QDate &day);

    // The "usage" event of the day, or none when less than a minute was used.
    static std::optional<QVariantMap> build(const QList<AppUse> &uses, const QDate &day, const QDateTime &now,
                                            QList<ScreenEvent> screen);

    // "HH:mm" in local time.
    static QString hhmm(const QDateTime &time);
    // Local date and time with the zone offset: "2026-03-01T08:05:09+05:30".
    static QString isoWithOffset(const QDateTime &time);
};

class SleepDetector {
public:
    // From 05:00 local time to midnight.
    static bool canReport(const QDateTime &time) { return time.toLocalTime().time().hour() >= 5; }
};

} // namespace qm

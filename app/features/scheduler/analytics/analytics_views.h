#pragma once
// What the analytics dashboard shows, worked out from the controller's records: compact
// numbers, the time zone label, the hero card's figures, the engagement strip, the
// platform sections, the top posts, the content mix and the smart insights. Pure.

#include "models/publishing/scheduler_analytics.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::analytics {

// 999, 1.0K, 1000.0K for 999,999, 1.0M.
QString fmtNum(qint64 n);
// The zone's short name when it has at most 5 characters and no "GMT", else
// "UTC+05:30".
QString tzLabel(const QTimeZone &zone, const QDateTime &at);
// "5m ago", "3h ago", "2d ago"; "Never synced" without a time, "Recently" when it does
// not parse.
QString lastSyncText(const std::optional<QString> &iso, const QDateTime &now);
// "Sync failed: " and the error, cut to 80 characters.
QString syncErrorMessage(const QString &error);
// "Synced a, b · skipped: c", "Synced no platforms".
QString syncedMessage(const QVariantMap &reply);

// The hero card: "score", "scoreText", "rate" (-1: no pill), "rateText", "rateTone",
// "success", "successText", "ringTone", "posted", "perWeek".
QVariantMap hero(const std::optional<SchedulerAnalytics> &analytics, const QVariantMap &summary);
// The strip's five tiles {label, icon, color, value}.
QVariantList engagementStrip(const QVariantMap &engagement);

// The sections below the hero card, each present only when it shows: "platformsTitle"
// with "rolling" or "leaderboard", "topPosts", "contentMix".
QVariantMap summarySections(const QVariantMap &summary, const QDateTime &now);
// The smart insights: empty when nothing shows; else "bestDay", "peakHour",
// "heatmap" (seven cells), "offered" (at most three).
QVariantMap insights(const std::optional<SchedulerAnalytics> &analytics, const QList<OptimalSlot> &offered,
                     const QString &tz, const QDateTime &nowLocal);

// Platform names, icons and colours of the dashboard.
QString platformLabel(const QString &key);
QVariantMap platformMark(const QString &key);
int engScore(const QVariantMap &counts);
// The UTC hour on today's local calendar date as a local "HH:00".
QString utcToLocal(int hourUtc, const QDateTime &nowLocal);

} // namespace qm::analytics

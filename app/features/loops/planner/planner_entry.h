#pragma once
// What the planner shows on a day: one record for each of the four kinds of things on
// the person's calendar (a card with a due time, a scheduled post, a planned piece of
// content, a place they visited), made by one factory per source, and the visited
// place as the life-track endpoint reports it.

#include "features/loops/model/loop.h"
#include "models/publishing/content_plan.h"
#include "models/publishing/scheduled_post.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

enum class PlannerEntryKind { commitment, scheduledPost, plannedContent, visit };

// "commitment", "scheduledPost", "plannedContent", "visit".
QString plannerKindName(PlannerEntryKind kind);

struct PlannerVisit {
    QString placeId;
    QString label;
    // Where the place's name came from ("osm", "overture", the person ...).
    QString source;
    QDateTime start; // local
    QDateTime end;   // local

    // None when "start" or "end" is not an ISO-8601 date-time.
    static std::optional<PlannerVisit> fromJson(const QVariantMap &visit);
    // The trimmed label; "A place you have not named" when empty; "Near " and the label
    // when the name came from a map source ("osm", "overture").
    QString title() const;
    QVariantMap toMap() const;

    bool operator==(const PlannerVisit &) const = default;
};

struct PlannerEntry {
    // "loop:" or "loop-done:" and the card id, "post:" and the draft id, "plan:" and
    // the plan id, "visit:", the place id, ":" and the start in UTC (ISO-8601).
    QString id;
    PlannerEntryKind kind = PlannerEntryKind::commitment;
    QString title;
    QDateTime at; // local
    // False: a whole-day entry at midnight.
    bool hasTime = false;
    bool done = false;
    bool overdue = false;
    std::optional<Loop> loop;
    std::optional<ScheduledPost> post;
    std::optional<ContentPlan> plan;
    std::optional<QDateTime> endsAt;
    std::optional<PlannerVisit> visit;

    // The calendar day of `at`.
    QDate day() const { return at.date(); }
    // One finished occurrence of a repeating card.
    bool isRepeatDone() const { return id.startsWith(QLatin1String("loop-done:")); }

    // A card with a due time, on its due day; overdue at `now`.
    static PlannerEntry fromLoop(const Loop &card, const LoopTime &now);
    // The same with its due time in local time and whether it is late worked out.
    static PlannerEntry fromLoop(const Loop &card, const QDateTime &localDue, bool overdue);
    // A card shown where it was finished, at `at` (a local time, kept as given).
    static PlannerEntry doneOn(const Loop &card, const QDateTime &at, bool repeatDone = false);
    // None without a publish time.
    static std::optional<PlannerEntry> fromPost(const ScheduledPost &post);
    // None when the plan's date does not parse; at its preferred hour and minute when
    // it names an hour of 0 to 23 (the minute carries over as date arithmetic does),
    // else a whole-day entry.
    static std::optional<PlannerEntry> fromPlan(const ContentPlan &plan);
    static PlannerEntry fromVisit(const PlannerVisit &visit);
};

} // namespace qm

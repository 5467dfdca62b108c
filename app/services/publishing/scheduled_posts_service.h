#pragma once
// The program's client of the main backend's posting calendar: the scheduled posts
// between two dates, the content plans of a month, and the actions on one post
// (cancel, publish now, reschedule) and on one plan (update).
//
// Static operations only, no state. Each takes the signed-in account first; with
// nobody signed in it gives its empty result at once, without a request. Nothing
// throws to the caller: another status, a failure on the way or an answer of the
// wrong shape gives the empty result and a line in the developer log
// ("ScheduledPostsService"). In a calendar answer, an element that cannot be read is
// skipped and logged on its own: the rest of the month still shows.

#include "models/publishing/content_plan.h"
#include "models/publishing/scheduled_post.h"
#include "models/publishing/scheduler_analytics.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace qm {

using PostCalendar = QMap<QDate, QList<ScheduledPost>>;
using PlanCalendar = QMap<QString, QList<ContentPlan>>;

// The days of a posts answer parsed but not read yet, in key order, cut in a few runs
// that workers read at once (see ScheduledPostsService::readPostDays).
struct PendingPostDays {
    QList<QList<std::pair<QString, QJsonValue>>> runs;
    bool isEmpty() const { return runs.isEmpty(); }
};

// Posts read, by day, with the first three different statuses of each day's posts in
// their order (what the day's markers show).
struct PostDays {
    PostCalendar posts;
    QMap<QDate, QStringList> leadingStatuses;
};

// One month of the calendar as a screen takes it first: the posts of the day asked for,
// the leading statuses of every day, the plans by the answer's day keys, and the other
// days still to be read.
struct CalendarMonth {
    PostCalendar posts;
    QMap<QDate, QStringList> leadingStatuses;
    PlanCalendar plans;
    PendingPostDays rest;
};

class ScheduledPostsService {
public:
    static constexpr const char *kChannel = "ScheduledPostsService";
    static constexpr const char *kPostsCalendarPath = "/api/v1/scheduler/posts/calendar";
    static constexpr const char *kPlansCalendarPath = "/api/v1/content-plans/calendar";
    static constexpr const char *kCancelPath = "/api/v1/scheduler/posts/cancel";
    static constexpr const char *kPublishNowPath = "/api/v1/scheduler/posts/publish-now";
    static constexpr const char *kReschedulePath = "/api/v1/scheduler/posts/reschedule";
    static constexpr const char *kPlanPathPrefix = "/api/v1/content-plans/";
    static constexpr const char *kOptimalTimesPath = "/api/v1/scheduler/optimal-times";
    static constexpr const char *kAnalyticsPath = "/api/v1/scheduler/analytics";
    static constexpr const char *kSyncAnalyticsPath = "/api/v1/published-posts/sync-analytics";

    // The scheduled posts from `start` to `end` by day (the year, month and day of each
    // answer key); "start_date" and "end_date" are the first ten characters of each
    // time's ISO-8601 text.
    static QCoro::Task<PostCalendar> calendarPosts(QDateTime start, QDateTime end);
    // The content plans of a month ("YYYY-MM") by the answer's day keys.
    static QCoro::Task<PlanCalendar> calendarContentPlans(QString month);
    // Both of a month at once, the two requests under way together. Each answer is parsed
    // on a worker thread; of the posts, `firstDay` is read at once and, for the markers,
    // the statuses of every day, while the other days come back parsed in `rest` for
    // readPostDays. A failed half is empty, as its call alone would give it.
    static QCoro::Task<CalendarMonth> calendarMonth(QDateTime start, QDateTime end, QString month, QDate firstDay);
    // Reads parsed days on a few workers at once; a day two keys name keeps the last.
    static QCoro::Task<PostDays> readPostDays(PendingPostDays days);
    static QCoro::Task<bool> cancelPost(QString draftId);
    static QCoro::Task<bool> publishNow(QString draftId);
    // The decoded answer on 200, else none.
    static QCoro::Task<std::optional<QVariantMap>> reschedulePost(QString draftId, QDateTime newTime);

    struct PlanChanges {
        std::optional<bool> autoApprove;
        std::optional<QString> brief;
        std::optional<QString> contentType;
        std::optional<QStringList> platforms;
        std::optional<QString> scheduledDate;
        std::optional<QStringList> tags;
    };
    static QCoro::Task<bool> updateContentPlan(QString planId, PlanChanges changes);

    // The posting analytics. The engagement summary and the sync answer are handed on
    // as decoded; the optimal times ask for Instagram, X and TikTok, five slots, and
    // give none at all when one slot does not read.
    static QCoro::Task<std::optional<QVariantMap>> getEngagementSummary(QString avatarId);
    static QCoro::Task<QList<OptimalSlot>> getOptimalTimes(std::optional<QString> avatarId);
    static QCoro::Task<std::optional<SchedulerAnalytics>> getAnalytics(std::optional<QString> avatarId, int days);
    static QCoro::Task<std::optional<QVariantMap>> syncAnalytics(QString avatarId);
    static QString engagementPath(const QString &uid, const QString &avatarId);

    // The readers of the two calendar answers: every element that reads, by day; one
    // that does not (not a map, or a value of the wrong kind) is skipped and logged.
    static PostCalendar readPostCalendar(const QVariantMap &answer);
    static PlanCalendar readPlanCalendar(const QVariantMap &answer);
    // The first `count` different statuses of a day's posts, in their order.
    static QStringList leadingStatuses(const QList<ScheduledPost> &posts, int count = 3);
    // The body of an update: "user_id" and only the values given.
    static QVariantMap updateBody(const QString &uid, const PlanChanges &changes);
    // The day a calendar key names; none when it is not a date.
    static std::optional<QDate> dayOfKey(const QString &key);
};

} // namespace qm
